#include "web/page_fetcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_server.h"
#include "util/interrupt.h"
#include "web/web_context.h"

namespace {

// A loopback socket bound to a free port and listening.
int listeningSocket(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on loopback";
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// A loopback port that nobody listens on.
int closedPort() {
  int port = 0;
  close(listeningSocket(&port));
  return port;
}

// A TCP server on loopback that reads each request head, writes a fixed
// reply that need not be HTTP, and closes the connection.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)), listener_(listeningSocket(&port_)) {
    thread_ = std::thread([this] {
      for (;;) {
        int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::string request;
        char buffer[4096];
        ssize_t got;
        while (request.find("\r\n\r\n") == std::string::npos && (got = read(connection, buffer, sizeof buffer)) > 0) {
          request.append(buffer, got);
        }
        if (!reply_.empty() && write(connection, reply_.data(), reply_.size()) < 0) ADD_FAILURE() << "write failed";
        close(connection);
      }
    });
  }
  ~RawServer() {
    shutdown(listener_, SHUT_RDWR);  // makes the blocked accept return
    thread_.join();
    close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string reply_;
  int port_ = 0;
  int listener_;
  std::thread thread_;
};

// A keep-alive HTTP server on loopback that answers the first request of
// each connection with a page and closes the connection, unanswered, at the
// second: a kept connection that dies under the next request. With
// dropFirst it closes every connection at its first request instead.
class DyingConnectionServer {
 public:
  explicit DyingConnectionServer(bool dropFirst) : dropFirst_(dropFirst), listener_(listeningSocket(&port_)) {
    thread_ = std::thread([this] {
      for (;;) {
        int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::string buffered;
        for (int answered = 0;; ++answered) {
          size_t end;
          char buffer[4096];
          ssize_t got = 1;
          while ((end = buffered.find("\r\n\r\n")) == std::string::npos &&
                 (got = read(connection, buffer, sizeof buffer)) > 0) {
            buffered.append(buffer, got);
          }
          if (got <= 0) break;
          buffered.erase(0, end + 4);
          ++requests_;
          if (dropFirst_ || answered == 1) break;
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\npage";
          if (write(connection, reply.data(), reply.size()) < 0) break;
        }
        close(connection);
      }
    });
  }
  ~DyingConnectionServer() {
    shutdown(listener_, SHUT_RDWR);  // makes the blocked accept return
    thread_.join();
    close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() const { return requests_.load(); }

 private:
  bool dropFirst_;
  int port_ = 0;
  int listener_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// What one fetch left behind.
struct Fetched {
  std::string console;
  std::string page;
  FetchOutcome outcome;
  int status;  // the number the console shows
  std::string error;
  std::string finalUrl;
};

Fetched fetchPage(WebContext& web, const std::string& url, long timeoutMs = 10000,
                  size_t maxPageBytes = kDefaultMaxPageBytes) {
  web.settings().timeoutMs = timeoutMs;
  web.settings().maxPageBytes = maxPageBytes;
  std::string console;
  FetchResult result = web.fetcher().fetch(url, [&](std::string_view text) { console += text; });
  return {console, result.page, result.outcome, result.statusNumber(), result.error, result.finalUrl};
}

std::string openingText(const std::string& url) { return "  Opening: '" + url + "' ... "; }

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The value a jar holds for name, or "(none)".
std::string jarValue(const CookieJar& jar, const std::string& name) {
  for (const auto& [stored, value] : jar.onCookieFind()) {
    if (stored == name) return value;
  }
  return "(none)";
}

// Where name stands in a jar, or -1.
int jarPosition(const CookieJar& jar, const std::string& name) {
  auto pairs = jar.onCookieFind();
  auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == name; });
  return found == pairs.end() ? -1 : static_cast<int>(found - pairs.begin());
}

// Fetches from a test site that the root points at; register handlers on
// site() before startSite().
class PageFetcherTest : public testing::Test {
 protected:
  httplib::Server& site() { return site_.server(); }
  void startSite() {
    site_.start();
    ASSERT_TRUE(web_.root().set(site_.url()).ok());
  }
  Fetched fetchPage(const std::string& url, long timeoutMs = 10000, size_t maxPageBytes = kDefaultMaxPageBytes) {
    return ::fetchPage(web_, url, timeoutMs, maxPageBytes);
  }
  std::string jarValue(const std::string& name) { return ::jarValue(web_.cookies(), name); }
  int jarPosition(const std::string& name) { return ::jarPosition(web_.cookies(), name); }

  TestServer site_;
  Interrupt interrupt_;
  WebContext web_{interrupt_};
};

TEST_F(PageFetcherTest, PageArrivesUnconvertedAfterOneLine) {
  using namespace std::string_literals;
  const std::string body = "line one\r\nline\0two\n\xff end"s;
  site().Get("/dir/page", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  startSite();
  // The second is made absolute against the root.
  for (const std::string& url : {site_.url("/dir/page"), std::string("dir/page")}) {
    Fetched fetched = fetchPage(url);
    EXPECT_EQ(fetched.console, openingText(site_.url("/dir/page")) + "status 200\n") << url;
    EXPECT_EQ(fetched.page, body) << url;
    EXPECT_EQ(fetched.status, 200) << url;
    EXPECT_EQ(fetched.error, "") << url;
    EXPECT_EQ(fetched.finalUrl, site_.url("/dir/page")) << url;
  }
}

TEST_F(PageFetcherTest, Follows302ChainPrintingRedirectedOnceEach) {
  site().Get("/dir/first", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "second");  // relative to the URL it came from
    response.set_content("moved", "text/html");
  });
  site().Get("/dir/second", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", site_.url("/last"));
  });
  site().Get("/last", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("arrived", "text/html");
  });
  startSite();
  Fetched fetched = fetchPage(site_.url("/dir/first"));
  EXPECT_EQ(fetched.console, openingText(site_.url("/dir/first")) + "status 302\n" + "  (Redirected)" +
                                 openingText(site_.url("/dir/second")) + "status 302\n" + "  (Redirected)" +
                                 openingText(site_.url("/last")) + "status 200\n");
  EXPECT_EQ(fetched.page, "arrived");
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.finalUrl, site_.url("/last"));
}

// Each request of a fetch, each redirect and each retry, goes to the
// exchange sink once its lines have gone to the fetch's console.
TEST_F(PageFetcherTest, EveryRequestGoesToTheExchangeSinkAfterItsLines) {
  site().Get("/dir/first", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/flaky");
    response.set_content("moved", "text/html");
  });
  std::atomic<int> flaky{0};
  site().Get("/flaky", [&](const httplib::Request&, httplib::Response& response) {
    if (flaky++ == 0) {
      response.status = 500;
      response.set_content("not now", "text/html");
    } else {
      response.set_content("arrived", "text/html");
    }
  });
  startSite();
  web_.settings().retries = 1;
  web_.settings().backoffMs = 1;
  std::string console;
  std::vector<uint64_t> ids;
  std::vector<TransferBytes> exchanges;
  web_.fetcher().setExchangeSink([&](uint64_t id, TransferBytes bytes) {
    console += "<" + bytes.targetUri + ">";
    ids.push_back(id);
    exchanges.push_back(std::move(bytes));
  });
  FetchResult result = web_.fetcher().fetch(site_.url("/dir/first"), [&](std::string_view text) { console += text; });
  EXPECT_EQ(result.page, "arrived");
  EXPECT_EQ(console, openingText(site_.url("/dir/first")) + "status 302\n  (Redirected)<" + site_.url("/dir/first") +
                         ">" + openingText(site_.url("/flaky")) + "status 500\n<" + site_.url("/flaky") + ">" +
                         openingText(site_.url("/flaky")) + "status 200\n<" + site_.url("/flaky") + ">");
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(ids, std::vector<uint64_t>(3, ids[0]));
  const std::pair<std::string, std::string> expected[] = {{"GET /dir/first HTTP/1.1\r\n", "moved"},
                                                          {"GET /flaky HTTP/1.1\r\n", "not now"},
                                                          {"GET /flaky HTTP/1.1\r\n", "arrived"}};
  const char* statusLines[] = {"HTTP/1.1 302 Found\r\n", "HTTP/1.1 500 Internal Server Error\r\n",
                               "HTTP/1.1 200 OK\r\n"};
  for (size_t i = 0; i < exchanges.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(exchanges[i].request.starts_with(expected[i].first)) << exchanges[i].request;
    EXPECT_TRUE(exchanges[i].responseHead.starts_with(statusLines[i])) << exchanges[i].responseHead;
    EXPECT_EQ(exchanges[i].responseBody, expected[i].second);
    EXPECT_EQ(exchanges[i].ipAddress, "127.0.0.1");
  }

  // A body past the page limit is recorded cut, as the fetch is.
  console.clear();
  exchanges.clear();
  web_.settings().maxPageBytes = 4;
  result = web_.fetcher().fetch(site_.url("/flaky"), [&](std::string_view text) { console += text; });
  EXPECT_EQ(result.outcome, FetchOutcome::kTooLarge);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].responseBody, "arri");
  EXPECT_TRUE(exchanges[0].truncated);
}

TEST_F(PageFetcherTest, Follows20RedirectsAndNoMore) {
  std::atomic<int> requests{0};
  site().Get(R"(/hops/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    ++requests;
    int left = std::stoi(request.matches[1]);
    if (left == 0) {
      response.set_content("landed", "text/html");
      return;
    }
    response.status = 302;
    response.set_header("Location", "/hops/" + std::to_string(left - 1));
    response.set_content("moved", "text/html");
  });
  startSite();

  Fetched twenty = fetchPage(site_.url("/hops/20"));
  EXPECT_EQ(twenty.page, "landed");
  EXPECT_EQ(twenty.status, 200);
  EXPECT_EQ(countOf(twenty.console, "  (Redirected)"), 20u);
  EXPECT_EQ(requests.exchange(0), 21);

  Fetched more = fetchPage(site_.url("/hops/21"));
  EXPECT_EQ(more.page, "");
  EXPECT_EQ(more.status, 302);
  EXPECT_EQ(more.error, "too many redirects");
  EXPECT_EQ(countOf(more.console, "  (Redirected)"), 20u);
  const std::string ending = openingText(site_.url("/hops/1")) + "status 302\n  Too many redirects: gave up after 20\n";
  EXPECT_TRUE(more.console.ends_with(ending)) << more.console;
  EXPECT_EQ(requests.load(), 21);
}

TEST_F(PageFetcherTest, EveryOtherStatusEndsTheFetchWithItsText) {
  struct Case {
    int status;
    bool withTarget;
    const char* error;
  };
  const std::vector<Case> cases = {{301, true, ""},  {303, true, ""},  {307, true, ""},
                                   {404, false, ""}, {500, false, ""}, {302, false, "redirect without a target"}};
  std::atomic<bool> targetFetched{false};
  site().Get(R"(/answer/(\d+)/(\d))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    if (request.matches[2] == "1") response.set_header("Location", "/elsewhere");
    response.set_content("text of " + request.matches[1].str(), "text/html");
  });
  site().Get("/elsewhere", [&](const httplib::Request&, httplib::Response&) { targetFetched = true; });
  startSite();
  for (const Case& c : cases) {
    const std::string url = site_.url("/answer/" + std::to_string(c.status) + "/" + (c.withTarget ? "1" : "0"));
    Fetched fetched = fetchPage(url);
    EXPECT_EQ(fetched.console, openingText(url) + "status " + std::to_string(c.status) + "\n");
    EXPECT_EQ(fetched.page, "text of " + std::to_string(c.status));
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_EQ(fetched.error, c.error) << c.status;
    EXPECT_EQ(fetched.finalUrl, url) << c.status;
  }
  EXPECT_FALSE(targetFetched.load());
}

TEST_F(PageFetcherTest, TimeoutLeavesPageEmptyAlsoAfterPartOfIt) {
  site().Get("/silent", [&](const httplib::Request&, httplib::Response&) { site_.stallUntilReleased(); });
  site().Get("/partial", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
      sink.write("<html>the first part", 20);
      site_.stallUntilReleased();
      return false;
    });
  });
  startSite();
  for (const char* path : {"/silent", "/partial"}) {
    Fetched fetched = fetchPage(site_.url(path), 300);
    // 300 ms shows as whole seconds, rounded up.
    EXPECT_EQ(fetched.console, openingText(site_.url(path)) + "status -905\n  Timeout: more than 1 seconds\n");
    EXPECT_EQ(fetched.page, "") << path;
    EXPECT_EQ(fetched.outcome, FetchOutcome::kTimedOut) << path;
    EXPECT_EQ(fetched.status, -905) << path;
    EXPECT_EQ(fetched.error, "time-out after 1 seconds") << path;
  }
}

TEST_F(PageFetcherTest, RefusesRedirectsToOtherSchemes) {
  struct Case {
    const char* target;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"file:///etc/passwd", "  Redirect to 'file:///etc/passwd' refused: only http and https are fetched\n"},
      {"ftp://127.0.0.1/file", "  Redirect to 'ftp://127.0.0.1/file' refused: only http and https are fetched\n"},
      {"mailto:someone@example.com", "  Redirect target 'mailto:someone@example.com' is not a valid URL\n"},
  };
  site().Get(R"(/to/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", cases[std::stoi(request.matches[1])].target);
    response.set_content("moved", "text/html");
  });
  startSite();
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string url = site_.url("/to/" + std::to_string(i));
    Fetched fetched = fetchPage(url);
    EXPECT_EQ(fetched.console, openingText(url) + "status 302\n" + cases[i].line);
    EXPECT_EQ(fetched.page, "") << cases[i].target;
    EXPECT_EQ(fetched.status, 302);
    EXPECT_FALSE(fetched.error.empty());
  }
}

TEST_F(PageFetcherTest, DropsPageLargerThanTheLimit) {
  site().Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "text/plain");
  });
  startSite();
  Fetched fits = fetchPage(site_.url("/bytes/1000"), 10000, 1000);
  EXPECT_EQ(fits.page, std::string(1000, 'x'));
  EXPECT_EQ(fits.status, 200);

  const std::string url = site_.url("/bytes/1001");
  Fetched over = fetchPage(url, 10000, 1000);
  EXPECT_EQ(over.console, openingText(url) + "status -23\n  Page larger than 1000 bytes: not taken\n");
  EXPECT_EQ(over.page, "");
  EXPECT_EQ(over.outcome, FetchOutcome::kTooLarge);
  EXPECT_EQ(over.status, -CURLE_WRITE_ERROR);
  EXPECT_EQ(over.error, "page larger than 1000 bytes");
}

// The copy of an answer that an archive records counts against the bound
// on page bytes while the answer arrives, as its page does, and goes from
// it with the request.
TEST_F(PageFetcherTest, TheArchivesCopyOfAnAnswerCountsAgainstTheBound) {
  constexpr size_t kPage = 200000;
  site().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kPage, 'x'), "text/plain");
  });
  startSite();
  for (bool archived : {false, true}) {
    SCOPED_TRACE(archived);
    PageFetcher fetcher(web_.root(), &web_.cookies(), web_.settings(), interrupt_);
    if (archived) fetcher.setExchangeSink([](uint64_t, TransferBytes) {});
    FetchResult result = fetcher.fetch(site_.url("/big"), [](std::string_view) {});
    EXPECT_EQ(result.page.size(), kPage);
    EXPECT_GE(fetcher.counters().mostHeldBytes, (archived ? 2 : 1) * kPage);
    EXPECT_LT(fetcher.counters().mostHeldBytes, (archived ? 3 : 2) * kPage);
    result = FetchResult();
    EXPECT_EQ(fetcher.heldBytes(), 0u);
  }
}

TEST_F(PageFetcherTest, DefaultLimitIs64MiB) {
  site().Get("/huge", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      static const std::string block(1 << 20, 'x');
      const size_t total = kDefaultMaxPageBytes + 1;
      if (offset == total) {
        sink.done();
        return true;
      }
      return sink.write(block.data(), std::min(block.size(), total - offset));
    });
  });
  startSite();
  Fetched fetched = fetchPage(site_.url("/huge"));
  EXPECT_EQ(fetched.page, "");
  EXPECT_EQ(fetched.outcome, FetchOutcome::kTooLarge);
  EXPECT_EQ(fetched.error, "page larger than 67108864 bytes");
}

TEST_F(PageFetcherTest, KeepsTheFirstBytesOfAPageCutShortAndLeavesTheRest) {
  constexpr size_t kTotal = size_t{70} << 20;
  std::atomic<size_t> handedOver{0};
  site().Get("/long", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(kTotal, "text/plain", [&](size_t offset, size_t, httplib::DataSink& sink) {
      static const std::string block = [] {
        std::string digits;
        for (int i = 0; i < 6554; ++i) digits += "0123456789";
        return digits;
      }();
      const size_t length = std::min(block.size() - offset % 10, kTotal - offset);
      handedOver = offset + length;
      return sink.write(block.data() + offset % 10, length);
    });
  });
  site().Get("/short", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(1000, 'x'), "text/plain");
  });
  startSite();
  FetchOptions cut;
  cut.keepBytes = 1000;
  std::string console;
  FetchResult result = web_.fetcher().fetch(
      site_.url("/long"), [&](std::string_view text) { console += text; }, cut);
  EXPECT_EQ(result.outcome, FetchOutcome::kAnswered);
  EXPECT_EQ(result.httpStatus, 200);
  ASSERT_EQ(result.page.size(), 1000u);
  EXPECT_EQ(result.page.substr(990), "0123456789");
  EXPECT_EQ(console, openingText(site_.url("/long")) + "status 200\n");
  EXPECT_LT(handedOver.load(), kTotal) << "the rest was not downloaded";
  // A page of just that length is whole.
  FetchResult whole = web_.fetcher().fetch(
      site_.url("/short"), [](std::string_view) {}, cut);
  EXPECT_EQ(whole.outcome, FetchOutcome::kAnswered);
  EXPECT_EQ(whole.page, std::string(1000, 'x'));
}

TEST_F(PageFetcherTest, RedirectsNotFollowedEndTheFetchWithTheirTarget) {
  std::atomic<int> requests{0};
  site().Get(R"(/moved/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    ++requests;
    response.status = std::stoi(request.matches[1]);
    response.set_header("Location", "/elsewhere");
  });
  startSite();
  FetchOptions options;
  options.followsRedirects = false;
  for (int status : {301, 302, 303, 307, 308}) {
    FetchResult result = web_.fetcher().fetch(
        site_.url("/moved/" + std::to_string(status)), [](std::string_view) {}, options);
    EXPECT_EQ(result.outcome, FetchOutcome::kAnswered) << status;
    EXPECT_EQ(result.httpStatus, status);
    EXPECT_EQ(result.location, "/elsewhere");
    EXPECT_EQ(result.redirects, 0);
  }
  EXPECT_EQ(requests.load(), 5);
}

TEST_F(PageFetcherTest, GateAllowsRefusesOrHoldsAPageUntilLetGo) {
  std::mutex mutex;
  std::vector<std::string> asked;
  site().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      asked.push_back(request.path);
    }
    if (request.path == "/to/later") {
      response.status = 302;
      response.set_header("Location", "/held/b");
      return;
    }
    response.set_content("page " + request.path, "text/plain");
  });
  startSite();
  auto wasAsked = [&](const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(asked.begin(), asked.end(), path) != asked.end();
  };
  GateVerdict::Kind held = GateVerdict::Kind::kHold;
  PageFetcher& fetcher = web_.fetcher();
  fetcher.setGate([&](const std::string& url) {
    if (url.find("/refused") != std::string::npos) return GateVerdict::refuse("not this one");
    if (url.find("/held") != std::string::npos)
      return GateVerdict{held, held == GateVerdict::Kind::kRefuse ? "no" : ""};
    return GateVerdict();
  });
  std::map<std::string, FetchResult> results;
  std::map<std::string, std::string> consoles;
  auto start = [&](const std::string& path, const FetchOptions& options = {}) {
    return fetcher.start(
        site_.url(path), [&consoles, path](std::string_view text) { consoles[path] += text; },
        [&results, path](FetchResult result) {
          result.held = HeldPageBytes();
          results[path] = std::move(result);
        },
        options);
  };

  start("/refused");
  FetchOptions ungated;
  ungated.ungated = true;
  start("/refused/anyway", ungated);
  start("/held/a");
  start("/to/later");
  start("/free");
  while (results.size() < 3) fetcher.run();
  EXPECT_TRUE(results["/refused"].refused);
  EXPECT_EQ(results["/refused"].transportCode, 3);
  EXPECT_EQ(results["/refused"].error, "not this one");
  EXPECT_EQ(results["/refused/anyway"].page, "page /refused/anyway");
  EXPECT_EQ(results["/free"].page, "page /free");
  // The held pages wait unasked, one of them at its redirect (answered
  // before /free, over the one connection).
  EXPECT_EQ(results.size(), 3u);
  EXPECT_FALSE(wasAsked("/held/a"));
  EXPECT_TRUE(wasAsked("/to/later"));
  EXPECT_FALSE(wasAsked("/held/b"));
  EXPECT_EQ(consoles["/to/later"], openingText(site_.url("/to/later")) + "status 302\n");

  fetcher.releaseHeld();
  EXPECT_EQ(results.size(), 3u) << "held again";
  held = GateVerdict::Kind::kAllow;
  const uint64_t cancelled = start("/held/c");
  fetcher.cancel(cancelled);
  fetcher.releaseHeld();
  while (results.count("/held/a") == 0 || results.count("/to/later") == 0) fetcher.run();
  EXPECT_EQ(results["/held/a"].page, "page /held/a");
  EXPECT_EQ(results["/to/later"].page, "page /held/b");
  EXPECT_EQ(results["/to/later"].redirects, 1);
  EXPECT_EQ(consoles["/to/later"], openingText(site_.url("/to/later")) + "status 302\n  (Redirected)" +
                                       openingText(site_.url("/held/b")) + "status 200\n");
  EXPECT_EQ(results.count("/held/c"), 0u);
  EXPECT_FALSE(wasAsked("/held/c"));

  // Refused once let go: at its redirect, it ends there.
  held = GateVerdict::Kind::kHold;
  consoles.clear();
  results.clear();
  start("/to/later");
  start("/free");
  while (results.count("/free") == 0) fetcher.run();
  held = GateVerdict::Kind::kRefuse;
  fetcher.releaseHeld();
  while (results.count("/to/later") == 0) fetcher.run();
  const FetchResult& refused = results["/to/later"];
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.httpStatus, 302);
  EXPECT_EQ(refused.page, "");
  EXPECT_EQ(refused.error, "redirected to " + site_.url("/held/b") + ", no");
  EXPECT_EQ(consoles["/to/later"], openingText(site_.url("/to/later")) + "status 302\n  Redirect to '" +
                                       site_.url("/held/b") + "' not followed: no\n");
}

TEST_F(PageFetcherTest, TransportErrorPrintsLibraryTextThenNegativeStatus) {
  startSite();
  RawServer silent("");
  RawServer notHttp("hello there\r\n\r\n");
  struct Case {
    std::string url;
    int status;
    std::string text;   // part of the printed library text
    const char* error;  // libcurl's short text for the code
  };
  const std::string closed = std::to_string(closedPort());
  const std::vector<Case> cases = {
      // Without libcurl's elapsed time, which differs from run to run.
      {"http://127.0.0.1:" + closed + "/", -CURLE_COULDNT_CONNECT,
       "Failed to connect to 127.0.0.1 port " + closed + ": Couldn't connect to server", "Couldn't connect to server"},
      {silent.url(), -CURLE_GOT_NOTHING, "Empty reply from server", "Server returned nothing (no headers, no data)"},
      {notHttp.url(), -CURLE_UNSUPPORTED_PROTOCOL, "HTTP/0.9", "Unsupported protocol"},
      {"ftp://127.0.0.1/file", -CURLE_UNSUPPORTED_PROTOCOL, "ftp", "Unsupported protocol"},
  };
  for (const Case& c : cases) {
    Fetched fetched = fetchPage(c.url);
    const std::string opening = openingText(c.url);
    const std::string ending = "\nstatus " + std::to_string(c.status) + "\n";
    ASSERT_TRUE(fetched.console.starts_with(opening) && fetched.console.ends_with(ending)) << fetched.console;
    std::string text = fetched.console.substr(opening.size(), fetched.console.size() - opening.size() - ending.size());
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(fetched.page, "") << c.url;
    EXPECT_EQ(fetched.outcome, FetchOutcome::kTransportError) << c.url;
    EXPECT_EQ(fetched.status, c.status) << c.url;
    EXPECT_EQ(fetched.error, c.error) << c.url;
  }
}

TEST_F(PageFetcherTest, UrlThatCannotBeMadeAbsolutePrintsNothing) {
  startSite();
  for (const char* url : {"http://", "http://127.0.0.1:99999/", "mailto:someone@example.com"}) {
    Fetched fetched = fetchPage(url);
    EXPECT_EQ(fetched.console, "") << url;
    EXPECT_EQ(fetched.page, "") << url;
    EXPECT_EQ(fetched.outcome, FetchOutcome::kTransportError) << url;
    EXPECT_EQ(fetched.error, "not a valid URL") << url;
  }
}

TEST_F(PageFetcherTest, InterruptCutsShortAStalledFetch) {
  site().Get("/stalled", [&](const httplib::Request&, httplib::Response&) { site_.stallUntilReleased(); });
  startSite();
  std::thread interrupter([&] {
    if (site_.waitUntilStalled()) interrupt_.request();
  });
  // The time-out is far off: only the interrupt can end this fetch soon.
  Fetched fetched = fetchPage(site_.url("/stalled"), 60000);
  interrupter.join();
  EXPECT_EQ(fetched.page, "");
  EXPECT_EQ(fetched.outcome, FetchOutcome::kCancelled);
  EXPECT_EQ(fetched.error, "interrupted");
  EXPECT_TRUE(fetched.console.starts_with(openingText(site_.url("/stalled")))) << fetched.console;
  EXPECT_TRUE(fetched.console.ends_with("\nstatus -42\n")) << fetched.console;
}

// libcurl on its own sends a request again, at once, when a reused
// connection dies before answering; a fresh one that dies gives up. Both
// must end alike, with the one request the retries allow.
TEST(DeadConnectionTest, ReusedOrFreshItEndsAsOneEmptyReply) {
  for (bool reused : {true, false}) {
    SCOPED_TRACE(reused ? "reused connection" : "fresh connection");
    DyingConnectionServer server(/*dropFirst=*/!reused);
    Interrupt interrupt;
    WebContext web(interrupt);
    ASSERT_TRUE(web.root().set(server.url("")).ok());
    if (reused) {
      ASSERT_EQ(fetchPage(web, server.url("/first")).page, "page");
    }
    const int before = server.requests();
    Fetched fetched = fetchPage(web, server.url("/second"));
    EXPECT_EQ(fetched.console, "  Opening: '" + server.url("/second") + "' ... Empty reply from server\nstatus -52\n");
    EXPECT_EQ(fetched.outcome, FetchOutcome::kTransportError);
    EXPECT_EQ(fetched.page, "");
    EXPECT_EQ(server.requests() - before, 1);
  }
}

TEST(PageFetcherReuseTest, FetchesOfOneSiteShareOneConnection) {
  TestServer site(/*keepAlive=*/true);
  std::mutex mutex;
  std::set<int> clientPorts;
  site.server().Get(R"(/user.jsp)", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    clientPorts.insert(request.remote_port);
    response.set_content("profile", "text/html");
  });
  // Lets the client drop its kept connection, so that the server stops at once.
  site.server().Get(
      "/bye", [](const httplib::Request&, httplib::Response& response) { response.set_header("Connection", "close"); });
  site.start();
  Interrupt interrupt;
  WebContext web(interrupt);
  ASSERT_TRUE(web.root().set(site.url()).ok());
  for (int id = 1; id <= 10; ++id) {
    Fetched fetched = fetchPage(web, web.siteRoot() + "/user.jsp?id=" + std::to_string(id));
    ASSERT_EQ(fetched.page, "profile");
  }
  fetchPage(web, site.url("/bye"));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(clientPorts.size(), 1u);
}

TEST_F(PageFetcherTest, RequestCarriesUserAgentAndJarAsOneCookieHeader) {
  web_.cookies().setCookieValue("pf_sent_a", "1");
  web_.cookies().setCookieValue("pf_sent_b", "two words");
  std::mutex mutex;
  std::string userAgent;
  std::vector<std::string> cookieHeaders;
  site().Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    userAgent = request.get_header_value("User-Agent");
    for (size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
      cookieHeaders.push_back(request.get_header_value("Cookie", i));
    }
    response.set_content("ok", "text/html");
  });
  startSite();
  const std::string expected = web_.cookies().cookieHeader();
  ASSERT_EQ(fetchPage(site_.url("/page")).page, "ok");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(userAgent, "mirelt/Nov 14 2003");
  ASSERT_EQ(cookieHeaders.size(), 1u);
  EXPECT_EQ(cookieHeaders[0], expected);
  EXPECT_EQ(cookieHeaders[0], "pf_sent_a=1; pf_sent_b=two words");
}

TEST_F(PageFetcherTest, StoresCookiesTheSiteSetsAndSendsThemBack) {
  std::mutex mutex;
  std::vector<std::string> cookiesReceived;
  int visits = 0;
  site().Get("/set", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    cookiesReceived.push_back(request.get_header_value("Cookie"));
    if (++visits == 1) {
      response.set_header("Set-Cookie", "pf_set_one=first; Path=/; HttpOnly");
      response.set_header("Set-Cookie", "pf_set_two = spaced value ; Max-Age=60");
      response.set_header("Set-Cookie", "pf_set_expires=Expires");
      response.set_header("Set-Cookie", "pf_set_lower=expires");
    } else {
      response.set_header("Set-Cookie", "pf_set_one=second");
    }
    response.set_content("ok", "text/html");
  });
  startSite();

  ASSERT_EQ(fetchPage(site_.url("/set")).page, "ok");
  EXPECT_EQ(jarValue("pf_set_one"), "first");
  EXPECT_EQ(jarValue("pf_set_two"), "spaced value");
  EXPECT_EQ(jarValue("pf_set_lower"), "expires");
  EXPECT_EQ(jarValue("pf_set_expires"), "(none)");
  const int position = jarPosition("pf_set_one");
  const size_t size = web_.cookies().onCookieFind().size();

  ASSERT_EQ(fetchPage(site_.url("/set")).page, "ok");
  EXPECT_EQ(jarValue("pf_set_one"), "second");
  EXPECT_EQ(jarPosition("pf_set_one"), position);
  EXPECT_EQ(web_.cookies().onCookieFind().size(), size);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(cookiesReceived.size(), 2u);
  EXPECT_NE(cookiesReceived[1].find("pf_set_one=first; pf_set_two=spaced value"), std::string::npos)
      << cookiesReceived[1];
  EXPECT_NE(cookiesReceived[1].find("pf_set_lower=expires"), std::string::npos) << cookiesReceived[1];
}

TEST_F(PageFetcherTest, CookiesStayWithTheSiteAcrossRedirects) {
  web_.cookies().setCookieValue("pf_login", "secret-login-value");
  TestServer other;  // same host, another port: another origin
  std::mutex mutex;
  std::vector<std::string> cookiesAtOther;
  std::string cookiesAtHome;
  site().Get("/away", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Set-Cookie", "pf_before_leaving=1");
    response.set_header("Location", other.url("/land"));
  });
  site().Get("/home", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    cookiesAtHome = request.get_header_value("Cookie");
    response.set_content("home", "text/html");
  });
  other.server().Get("/land", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    cookiesAtOther.push_back(request.get_header_value("Cookie"));
    response.status = 302;
    response.set_header("Set-Cookie", "pf_foreign=planted");
    response.set_header("Location", site_.url("/home"));
  });
  other.server().Get("/direct", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    cookiesAtOther.push_back(request.get_header_value("Cookie"));
    response.set_header("Set-Cookie", "pf_foreign_direct=planted");
    response.set_content("other", "text/html");
  });
  other.start();
  startSite();

  Fetched roundTrip = fetchPage(site_.url("/away"));
  EXPECT_EQ(roundTrip.page, "home");
  EXPECT_EQ(countOf(roundTrip.console, "  (Redirected)"), 2u);
  EXPECT_EQ(roundTrip.console.find("secret-login-value"), std::string::npos);
  Fetched direct = fetchPage(other.url("/direct"));
  EXPECT_EQ(direct.page, "other");

  EXPECT_EQ(jarValue("pf_before_leaving"), "1");
  EXPECT_EQ(jarValue("pf_foreign"), "(none)");
  EXPECT_EQ(jarValue("pf_foreign_direct"), "(none)");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(cookiesAtOther, (std::vector<std::string>{"", ""}));
  EXPECT_NE(cookiesAtHome.find("pf_login=secret-login-value"), std::string::npos) << cookiesAtHome;
  EXPECT_NE(cookiesAtHome.find("pf_before_leaving=1"), std::string::npos) << cookiesAtHome;
}

}  // namespace
