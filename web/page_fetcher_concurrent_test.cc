// The fetcher with several fetches at once, the spacing of requests, and
// retries.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/request_starts.h"
#include "testing/test_server.h"
#include "util/interrupt.h"
#include "web/page_fetcher.h"
#include "web/web_context.h"

namespace {

using Clock = std::chrono::steady_clock;

long msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// What a test site saw: when each request came, and over which connection.
class SiteLog {
 public:
  void record(const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(Clock::now());
    clientPorts_.insert(request.remote_port);
    paths_.push_back(request.path);
  }
  // Marks a handler as under way until the returned guard is destroyed.
  struct Busy {
    SiteLog* log;
    ~Busy() { --log->busy_; }
  };
  Busy busy() {
    int now = ++busy_;
    int seen = mostBusy_.load();
    while (now > seen && !mostBusy_.compare_exchange_weak(seen, now)) {
    }
    return Busy{this};
  }

  std::vector<Clock::time_point> arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }
  std::vector<std::string> paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }
  size_t connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientPorts_.size();
  }
  int mostBusy() const { return mostBusy_.load(); }

 private:
  std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
  std::set<int> clientPorts_;
  std::vector<std::string> paths_;
  std::atomic<int> busy_{0};
  std::atomic<int> mostBusy_{0};
};

// The paths of the requests started, in order.
std::vector<std::string> pathsStarted(const RequestStarts& starts, const std::string& siteUrl) {
  std::vector<std::string> paths;
  for (const RequestStarts::Start& start : starts.starts()) paths.push_back(start.url.substr(siteUrl.size()));
  return paths;
}

// One fetch started on the fetcher, and what came of it.
struct Started {
  std::string console;
  bool ended = false;
  FetchResult result;
};

// Whether every fetch of started has ended.
bool allEnded(const std::vector<Started>& started) {
  return std::all_of(started.begin(), started.end(), [](const Started& s) { return s.ended; });
}

// A kept-alive test site and a web context pointed at it. The context is
// destroyed first, so that its connections close before the site stops.
class ConcurrentFetchTest : public testing::Test {
 protected:
  ConcurrentFetchTest() : site_(/*keepAlive=*/true) {}

  void startSite() {
    site_.start();
    web_ = std::make_unique<WebContext>(interrupt_, &starts_);
    ASSERT_TRUE(web_->root().set(site_.url()).ok());
    web_->settings().timeoutMs = 10000;
  }
  FetchSettings& settings() { return web_->settings(); }
  // The context's fetcher, telling starts_ of its requests.
  PageFetcher& fetcher() { return web_->fetcher(); }

  // Starts a fetch of each path at once, runs until all have ended, and
  // returns them with the order in which they ended.
  // With turns, the i-th fetch has the i-th turn.
  std::vector<Started> fetchAll(const std::vector<std::string>& paths, std::vector<size_t>* endOrder = nullptr,
                                const std::vector<uint64_t>& turns = {}) {
    std::vector<Started> started(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      startInto(&started[i], paths[i], turns.empty() ? 0 : turns[i], false, [i, endOrder] {
        if (endOrder) endOrder->push_back(i);
      });
    }
    while (!allEnded(started)) fetcher().run();
    return started;
  }

  // Starts a fetch of path whose console and result go to *s; ended, when
  // given, is called once the result is in. Returns the fetch's id.
  uint64_t startInto(Started* s, const std::string& path, uint64_t turn = 0, bool ahead = false,
                     std::function<void()> ended = {}) {
    return fetcher().start(
        site_.url(path), [s](std::string_view text) { s->console += text; },
        [s, ended](FetchResult result) {
          s->ended = true;
          s->result = std::move(result);
          // Kept to be looked at afterwards, as no crawl keeps its pages:
          // not counted against the bound.
          s->result.held = HeldPageBytes();
          if (ended) ended();
        },
        turn, ahead);
  }

  std::string opening(const std::string& path) { return "  Opening: '" + site_.url(path) + "' ... "; }

  // Serves /big/N: pages of `page` bytes, each of which sends `cut` of
  // them, then waits until a multiple of `together` pages have done so (or
  // for `most`), then sends the rest. bigMostSending_ is the most pages
  // that were at once between their start and the end of that wait.
  void serveBigPages(size_t page, size_t cut, int together, std::chrono::milliseconds most) {
    site_.server().Get(R"(/big/(\d+))", [=, this](const httplib::Request&, httplib::Response& response) {
      auto body = std::make_shared<std::string>(page, 'x');
      response.set_content_provider(page, "text/html", [=, this](size_t offset, size_t, httplib::DataSink& sink) {
        std::unique_lock<std::mutex> lock(bigMutex_);
        if (offset == 0) bigMostSending_ = std::max(bigMostSending_, ++bigSending_);
        if (offset < cut) {
          lock.unlock();
          return sink.write(body->data() + offset, cut - offset);
        }
        if (offset == cut) {
          ++bigCut_;
          bigChanged_.notify_all();
          bigChanged_.wait_for(lock, most, [&] { return bigCut_ % together == 0; });
          --bigSending_;
        }
        lock.unlock();
        return sink.write(body->data() + offset, page - offset);
      });
    });
  }

  // The state of serveBigPages, declared before site_ so that it outlives
  // the server's threads.
  std::mutex bigMutex_;
  std::condition_variable bigChanged_;
  int bigSending_ = 0, bigMostSending_ = 0, bigCut_ = 0;
  TestServer site_;
  SiteLog log_;
  RequestStarts starts_;
  Interrupt interrupt_;
  std::unique_ptr<WebContext> web_;
};

TEST_F(ConcurrentFetchTest, ManyFetchesAtOnceOverAtMostNConnections) {
  // Later pages answer sooner, so the answers come back out of order.
  site_.server().Get(R"(/page/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    log_.record(request);
    auto busy = log_.busy();
    int number = std::stoi(request.matches[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (3 - number % 4)));
    response.set_content("page " + request.matches[1].str(), "text/html");
  });
  startSite();
  settings().connections = 4;
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) paths.push_back("/page/" + std::to_string(i));
  std::vector<size_t> endOrder;
  std::vector<Started> started = fetchAll(paths, &endOrder);

  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(started[i].ended) << i;
    EXPECT_EQ(started[i].result.page, "page " + std::to_string(i));
    EXPECT_EQ(started[i].result.outcome, FetchOutcome::kAnswered);
    EXPECT_EQ(started[i].result.httpStatus, 200);
    EXPECT_EQ(started[i].console, opening(paths[i]) + "status 200\n");
  }
  EXPECT_LE(log_.connections(), 4u);
  EXPECT_LE(log_.mostBusy(), 4);
  EXPECT_GE(log_.mostBusy(), 2);
  std::vector<size_t> startOrder(paths.size());
  for (size_t i = 0; i < startOrder.size(); ++i) startOrder[i] = i;
  EXPECT_NE(endOrder, startOrder);
  EXPECT_EQ(fetcher().counters().requests, 12);
}

TEST_F(ConcurrentFetchTest, FreeConnectionsGoToTheEarliestTurnFirst) {
  site_.server().Get(R"(/(\w+))", [&](const httplib::Request& request, httplib::Response& response) {
    log_.record(request);
    if (request.matches[1] == "moved") {
      response.status = 302;
      response.set_header("Location", "/after");
      return;
    }
    response.set_content("page", "text/html");
  });
  startSite();
  settings().connections = 1;
  // The lower turn goes first, and fetches of one turn in the order they
  // were started; a redirect keeps its fetch's place.
  fetchAll({"/a", "/b", "/late", "/moved", "/early", "/second"}, nullptr, {5, 5, 9, 2, 1, 2});
  EXPECT_EQ(pathsStarted(starts_, site_.url("")),
            (std::vector<std::string>{"/early", "/moved", "/after", "/second", "/a", "/b", "/late"}));
}

TEST_F(ConcurrentFetchTest, FetchesAskedForAheadWaitBehindEveryOtherUntilPromoted) {
  site_.server().Get(R"(/(\w+))", [&](const httplib::Request& request, httplib::Response& response) {
    log_.record(request);
    response.set_content("page", "text/html");
  });
  startSite();
  settings().connections = 1;
  std::vector<Started> started(5);
  startInto(&started[0], "/first", 1);  // takes the one connection
  startInto(&started[1], "/ahead", 2, /*ahead=*/true);
  const uint64_t promoted = startInto(&started[2], "/promoted", 3, /*ahead=*/true);
  startInto(&started[3], "/later", 7);
  startInto(&started[4], "/latest", 8);
  fetcher().promote(promoted);
  fetcher().promote(promoted);  // once is enough, and twice changes nothing
  while (!allEnded(started)) fetcher().run();
  EXPECT_EQ(pathsStarted(starts_, site_.url("")),
            (std::vector<std::string>{"/first", "/promoted", "/later", "/latest", "/ahead"}));
  for (const Started& s : started) EXPECT_TRUE(s.ended);
}

TEST_F(ConcurrentFetchTest, PageBytesHeldAtOnceStayWithinTheirBound) {
  constexpr size_t kPage = 400 << 10;
  constexpr int kPages = 8;
  // Every page sends most of itself, waits until all pages have (or up to
  // two seconds, as the fetcher may not read them all at once), then ends.
  serveBigPages(kPage, 300 << 10, kPages, std::chrono::seconds(2));
  startSite();
  settings().connections = kPages;
  settings().maxPageBytes = 512 << 10;
  settings().maxHeldBytes = 2 << 20;  // less than the pages' 3.2 MB
  std::vector<std::string> paths;
  for (int i = 0; i < kPages; ++i) paths.push_back("/big/" + std::to_string(i));
  std::vector<Started> started = fetchAll(paths);
  for (const Started& s : started) {
    EXPECT_EQ(s.result.outcome, FetchOutcome::kAnswered);
    EXPECT_EQ(s.result.page.size(), kPage);
  }
  EXPECT_LE(fetcher().counters().mostHeldBytes, settings().maxHeldBytes);
  EXPECT_GE(fetcher().counters().mostHeldBytes, kPage);
}

// Pages larger than the bound holds many of: once their length is known, no
// more are asked for at once than the bound holds, where every connection
// would take one and most of them would wait, paused, for as long as the
// site lets them.
TEST_F(ConcurrentFetchTest, LargePagesAreAskedForNoMoreAtOnceThanTheBoundHolds) {
  constexpr size_t kPage = 400 << 10;
  constexpr int kConnections = 8;
  // Every page sends a part of itself, then waits until as many pages as
  // connections have (or 100 ms), so that the pages asked for at once are
  // also being answered at once.
  serveBigPages(kPage, 100 << 10, kConnections, std::chrono::milliseconds(100));
  startSite();
  settings().connections = kConnections;
  settings().maxPageBytes = 512 << 10;
  settings().maxHeldBytes = 2 << 20;  // five pages and a bit
  fetchAll({"/big/0"});               // the pages' length is known from now on
  std::vector<std::string> paths;
  for (int i = 1; i <= 16; ++i) paths.push_back("/big/" + std::to_string(i));
  std::vector<Started> started = fetchAll(paths);
  for (const Started& s : started) {
    EXPECT_EQ(s.result.outcome, FetchOutcome::kAnswered);
    EXPECT_EQ(s.result.page.size(), kPage);
  }
  EXPECT_LE(bigMostSending_, 5);
  EXPECT_LE(fetcher().counters().mostHeldBytes, settings().maxHeldBytes);
}

// A result that its caller keeps, as a visit keeps a page asked for ahead,
// counts against the bound until it is let go, also past a cancelAll.
TEST_F(ConcurrentFetchTest, KeptResultsCountAgainstTheBoundUntilLetGo) {
  constexpr size_t kPage = 100 << 10;
  site_.server().Get(R"(/big/(\d+))", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kPage, 'x'), "text/html");
  });
  startSite();
  settings().connections = 1;
  auto fetchKept = [&](const std::string& path) {
    std::optional<FetchResult> kept;
    fetcher().start(
        site_.url(path), [](std::string_view) {}, [&](FetchResult result) { kept = std::move(result); });
    while (!kept) fetcher().run();
    EXPECT_TRUE(kept->page.size() == kPage);
    return std::move(*kept);
  };
  std::optional<FetchResult> first = fetchKept("/big/0");
  EXPECT_GE(fetcher().heldBytes(), kPage);
  FetchResult second = fetchKept("/big/1");
  EXPECT_GE(fetcher().heldBytes(), 2 * kPage);
  EXPECT_GE(fetcher().counters().mostHeldBytes, 2 * kPage);
  first.reset();
  EXPECT_GE(fetcher().heldBytes(), kPage);
  EXPECT_LT(fetcher().heldBytes(), 2 * kPage);
  fetcher().cancelAll();
  EXPECT_GE(fetcher().heldBytes(), kPage) << "a result kept stays counted";
  second = FetchResult();
  EXPECT_EQ(fetcher().heldBytes(), 0u);
}

TEST_F(ConcurrentFetchTest, DelaySpacesTheStartsOfEveryRequest) {
  site_.server().Get(R"(/page/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    log_.record(request);
    if (request.matches[1] == "2" && !request.has_param("moved")) {
      response.status = 302;
      response.set_header("Location", "/page/2?moved=1");
      return;
    }
    response.set_content("page", "text/html");
  });
  startSite();
  for (int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    // The connection count is read when the fetcher is made.
    web_.reset();
    starts_ = RequestStarts();
    web_ = std::make_unique<WebContext>(interrupt_, &starts_);
    ASSERT_TRUE(web_->root().set(site_.url()).ok());
    settings().connections = connections;
    settings().delayMs = 80;
    const std::vector<RequestStarts::Start>& starts = starts_.starts();
    std::vector<Started> started = fetchAll({"/page/0", "/page/1", "/page/2", "/page/3", "/page/4"});
    for (const Started& s : started) EXPECT_EQ(s.result.page, "page");
    // A fetch on its own also waits for the one before it.
    EXPECT_EQ(fetcher().fetch(site_.url("/page/5"), [](std::string_view) {}).page, "page");
    ASSERT_EQ(starts.size(), 7u);  // the redirect asks twice
    for (size_t i = 1; i < starts.size(); ++i) {
      EXPECT_GE(starts[i].at - starts[i - 1].at, std::chrono::milliseconds(80)) << i;
    }
  }
}

TEST_F(ConcurrentFetchTest, InterruptAbandonsEveryTransferAtOnce) {
  std::atomic<int> stalled{0};
  site_.server().Get(R"(/stall/(\d+))", [&](const httplib::Request&, httplib::Response&) {
    ++stalled;
    site_.stallUntilReleased();
  });
  startSite();
  settings().connections = 4;
  settings().retries = 3;  // an interrupt is not retried
  std::thread interrupter([&] {
    for (int waited = 0; stalled.load() < 4 && waited < 30000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    interrupt_.request();
  });
  std::vector<Started> started = fetchAll({"/stall/0", "/stall/1", "/stall/2", "/stall/3", "/stall/4"});
  interrupter.join();
  EXPECT_EQ(stalled.load(), 4);
  for (size_t i = 0; i < started.size(); ++i) {
    EXPECT_EQ(started[i].result.outcome, FetchOutcome::kCancelled) << i;
    EXPECT_EQ(started[i].result.error, "interrupted") << i;
    EXPECT_EQ(started[i].result.page, "") << i;
  }
  // The four under way show their status line; the fifth was never asked for.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(started[i].console.ends_with("\nstatus -42\n")) << started[i].console;
  EXPECT_EQ(started[4].console, "");
}

// A site whose page /flaky/NAME fails in the way NAME says for the first
// `failures` requests, then answers "fine".
class RetryTest : public ConcurrentFetchTest {
 protected:
  void serveFlaky(int failures, int status, const std::string& retryAfter) {
    site_.server().Get(R"(/flaky/(\w+))", [=, this](const httplib::Request& request, httplib::Response& response) {
      log_.record(request);
      int seen;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen = asked_[request.path]++;
      }
      if (seen < failures) {
        response.status = status;
        if (!retryAfter.empty()) response.set_header("Retry-After", retryAfter);
        response.set_content("busy " + std::to_string(seen), "text/html");
        return;
      }
      response.set_content("fine", "text/html");
    });
  }
  // Gaps between the starts of the fetcher's requests, in milliseconds.
  std::vector<long> gaps() {
    std::vector<long> result;
    const std::vector<RequestStarts::Start>& starts = starts_.starts();
    for (size_t i = 1; i < starts.size(); ++i) result.push_back(msBetween(starts[i - 1].at, starts[i].at));
    return result;
  }

  std::mutex mutex_;
  std::map<std::string, int> asked_;
};

TEST_F(RetryTest, WaitsAsRetryAfterSaysThenTakesThePage) {
  serveFlaky(1, 503, "1");
  startSite();
  settings().retries = 2;
  settings().backoffMs = 10;  // not used: the site names its wait
  std::string console;
  FetchResult result = fetcher().fetch(site_.url("/flaky/a"), [&](std::string_view text) { console += text; });
  EXPECT_EQ(result.httpStatus, 200);
  EXPECT_EQ(result.page, "fine");
  EXPECT_EQ(console, opening("/flaky/a") + "status 503\n" + opening("/flaky/a") + "status 200\n");
  std::vector<long> waited = gaps();
  ASSERT_EQ(waited.size(), 1u);
  EXPECT_GE(waited[0], 1000);
  EXPECT_EQ(log_.paths().size(), 2u);
  EXPECT_EQ(fetcher().counters().retried, 1);
}

TEST_F(RetryTest, BacksOffExponentiallyWithoutRetryAfter) {
  serveFlaky(3, 500, "");
  startSite();
  settings().retries = 3;
  settings().backoffMs = 60;
  FetchResult result = fetcher().fetch(site_.url("/flaky/b"), [](std::string_view) {});
  EXPECT_EQ(result.page, "fine");
  std::vector<long> waited = gaps();
  ASSERT_EQ(waited.size(), 3u);
  // At least 60, 120 and 240 ms (and up to half as long again, which the
  // back-off's own test shows).
  for (size_t i = 0; i < waited.size(); ++i) EXPECT_GE(waited[i], 60L << i) << i;
}

TEST_F(RetryTest, WhatIsRetriedAndWhatEndsAsToday) {
  struct Case {
    int status;
    int retries;
    int requests;  // asked of the site in all
    int finalStatus;
  } cases[] = {
      {503, 2, 3, 503},  // retries used up: the last answer is the fetch's
      {429, 1, 2, 200}, {502, 1, 2, 200}, {504, 1, 2, 200}, {404, 3, 1, 404},  // not a passing failure
      {501, 3, 1, 501}, {503, 0, 1, 503},                                      // no retries: as without them
  };
  int name = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string path = "/status" + std::to_string(name++);
    std::atomic<int> asked{0};
    site_.server().Get(path, [&, c](const httplib::Request&, httplib::Response& response) {
      // The 503 case keeps failing; the others pass at the second request.
      if (++asked == 1 || c.status == 503) {
        response.status = c.status;
        response.set_content("failed", "text/html");
      } else {
        response.set_content("fine", "text/html");
      }
    });
    if (name == 1) startSite();
    settings().retries = c.retries;
    settings().backoffMs = 5;
    std::string console;
    FetchResult result = fetcher().fetch(site_.url(path), [&](std::string_view text) { console += text; });
    EXPECT_EQ(asked.load(), c.requests);
    EXPECT_EQ(result.httpStatus, c.finalStatus);
    EXPECT_EQ(result.page, c.finalStatus == 200 ? "fine" : "failed");
    std::string expected;
    for (int i = 0; i < c.requests; ++i) {
      expected += opening(path) + "status " + std::to_string(i + 1 == c.requests ? c.finalStatus : c.status) + "\n";
    }
    EXPECT_EQ(console, expected);
  }
}

TEST_F(RetryTest, TransportFailuresAreRetriedToo) {
  site_.server().Get("/stall", [&](const httplib::Request& request, httplib::Response&) {
    log_.record(request);
    site_.stallUntilReleased();
  });
  startSite();
  settings().retries = 1;
  settings().backoffMs = 5;
  settings().timeoutMs = 200;
  std::string console;
  FetchResult timedOut = fetcher().fetch(site_.url("/stall"), [&](std::string_view text) { console += text; });
  EXPECT_EQ(timedOut.outcome, FetchOutcome::kTimedOut);
  const std::string once = opening("/stall") + "status -905\n  Timeout: more than 1 seconds\n";
  EXPECT_EQ(console, once + once);
  EXPECT_EQ(log_.paths().size(), 2u);

  // A refused connection: libcurl's text and the status, each attempt.
  const std::string refused = "http://127.0.0.1:1/";
  settings().retries = 2;
  console.clear();
  FetchResult failed = fetcher().fetch(refused, [&](std::string_view text) { console += text; });
  EXPECT_EQ(failed.outcome, FetchOutcome::kTransportError);
  EXPECT_EQ(failed.transportCode, CURLE_COULDNT_CONNECT);
  size_t attempts = 0;
  for (size_t at = console.find("status -7\n"); at != std::string::npos; at = console.find("status -7\n", at + 1)) {
    ++attempts;
  }
  EXPECT_EQ(attempts, 3u) << console;
}

// A fetch asked for ahead is not retried; its retry, made after it with
// startRetry, must ask and print what the same fetch not asked ahead does:
// again the hop that failed, not the chain's first page, and with the
// redirects already followed counted towards the limit.
TEST_F(RetryTest, RetryOfAFetchAskedAheadGoesOnFromTheHopThatFailed) {
  // /chain/F-L-RUN/N redirects to /chain/F-L-RUN/N+1, but fails once at
  // N == F and lands at N == L (never, when L is 0).
  std::map<std::string, int> asked;
  site_.server().Get(
      R"(/chain/((\d+)-(\d+)-\w)/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        log_.record(request);
        const int failsAt = std::stoi(request.matches[2]), landsAt = std::stoi(request.matches[3]);
        const int hop = std::stoi(request.matches[4]);
        int seen;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          seen = asked[request.path]++;
        }
        if (hop == failsAt && seen == 0) {
          response.status = 503;
          response.set_content("busy", "text/html");
        } else if (hop == landsAt && landsAt != 0) {
          response.set_content("landed", "text/html");
        } else {
          response.status = 302;
          response.set_header("Location", "/chain/" + request.matches[1].str() + "/" + std::to_string(hop + 1));
        }
      });
  startSite();
  settings().retries = 1;
  settings().backoffMs = 1;
  struct Case {
    const char* label;
    int failsAt, landsAt;
    int status;     // of the fetch's end
    int redirects;  // followed in all
  } cases[] = {
      {"the target of two redirects fails once", 2, 2, 200, 2},
      {"a hop of an endless chain fails once", 5, 0, 302, kMaxRedirects},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string chain = "/chain/" + std::to_string(c.failsAt) + "-" + std::to_string(c.landsAt) + "-";
    std::string console[2];
    std::vector<std::string> paths[2];
    for (int ahead = 0; ahead < 2; ++ahead) {
      // A run of its own, so that its hop fails once again.
      const std::string run = chain + (ahead ? "b" : "a");
      const size_t before = log_.paths().size();
      Started s;
      FetchResult result;
      if (ahead == 0) {
        result = fetcher().fetch(site_.url(run + "/0"), [&](std::string_view text) { s.console += text; });
      } else {
        startInto(&s, run + "/0", 0, /*ahead=*/true);
        while (!s.ended) fetcher().run();
        ASSERT_TRUE(s.result.mayPass);
        EXPECT_EQ(s.result.redirects, c.failsAt);
        bool retried = false;
        fetcher().startRetry([&](std::string_view text) { s.console += text; },
                             [&](FetchResult again) {
                               retried = true;
                               result = std::move(again);
                             },
                             FetchOptions{}, s.result);
        while (!retried) fetcher().run();
      }
      EXPECT_EQ(result.httpStatus, c.status);
      EXPECT_EQ(result.redirects, c.redirects);
      auto ofRun = [&](std::string text) {
        for (size_t at; (at = text.find(run)) != std::string::npos;) text.replace(at, run.size(), "RUN");
        return text;
      };
      console[ahead] = ofRun(s.console);
      const std::vector<std::string> all = log_.paths();
      for (size_t i = before; i < all.size(); ++i) paths[ahead].push_back(ofRun(all[i]));
    }
    EXPECT_EQ(console[1], console[0]);
    EXPECT_EQ(paths[1], paths[0]);
    // Each hop once, and the failed one again.
    EXPECT_EQ(paths[0].size(), static_cast<size_t>(c.redirects + 2)) << console[0];
  }
}

TEST_F(RetryTest, InterruptEndsTheWaitAtOnce) {
  serveFlaky(1, 503, "300");
  startSite();
  settings().retries = 1;
  std::thread interrupter([&] {
    for (int waited = 0; log_.arrivals().empty() && waited < 30000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    interrupt_.request();
  });
  const Clock::time_point began = Clock::now();
  FetchResult result = fetcher().fetch(site_.url("/flaky/c"), [](std::string_view) {});
  interrupter.join();
  EXPECT_EQ(result.error, "interrupted");
  EXPECT_EQ(result.outcome, FetchOutcome::kCancelled);
  EXPECT_LT(msBetween(began, Clock::now()), 30000);  // not the 300 seconds asked for
  EXPECT_EQ(log_.arrivals().size(), 1u);
}

TEST_F(ConcurrentFetchTest, CookieFloodNeitherFailsRequestsNorGrowsTheJar) {
  std::atomic<int> served{0};
  size_t longestHeader = 0;
  std::mutex mutex;
  site_.server().Get(R"(/page/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    std::string cookies = request.get_header_value("Cookie");
    {
      std::lock_guard<std::mutex> lock(mutex);
      longestHeader = std::max(longestHeader, std::string("Cookie: ").size() + cookies.size());
    }
    // As the common servers do with a header line past their limit.
    if (std::string("Cookie: ").size() + cookies.size() > 8190) {
      response.status = 431;
      return;
    }
    int n = served++;
    response.set_header("Set-Cookie", "flood" + std::to_string(n) + "=" + std::string(4000, 'c') + "; Path=/");
    response.set_header("Set-Cookie", "small" + std::to_string(n) + "=1");
    response.set_content("page", "text/html");
  });
  startSite();
  web_->cookies().setCookieValue("friendster_email", "me@example.org");
  web_->cookies().setCookieValue("friendster_password", "secret");
  for (int i = 0; i < 60; ++i) {
    FetchResult result = fetcher().fetch(site_.url("/page/" + std::to_string(i)), [](std::string_view) {});
    ASSERT_EQ(result.httpStatus, 200) << i;
  }
  auto pairs = web_->cookies().onCookieFind();
  EXPECT_LE(pairs.size(), 2 + kMaxSiteCookies);
  EXPECT_EQ(pairs[0].second, "me@example.org");
  EXPECT_EQ(pairs[1].second, "secret");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_LE(longestHeader, kMaxCookieHeaderBytes);
  EXPECT_GT(longestHeader, 8000u);  // the flood did fill the header
}

}  // namespace
