#include "web/transfer_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_server.h"
#include "util/interrupt.h"

namespace {

const std::string kAgent = "quorvale-loop-test/1";

size_t keepBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// A loopback port that nobody listens on: bound a moment, never listened on.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot bind on loopback";
  }
  close(fd);
  return ntohs(address.sin_port);
}

// A loop with a test server beside it; register handlers on site() before
// startSite().
class TransferLoopTest : public testing::Test {
 protected:
  httplib::Server& site() { return site_.server(); }
  void startSite() { site_.start(); }

  TransferLoop makeLoop(int connections) { return TransferLoop(connections, interrupt_.wakeFd(), {keepBody}); }

  // A handle of the loop's pool set to fetch url into *body, and added.
  CURL* addTransfer(TransferLoop& loop, const std::string& url, std::string* body) {
    CURL* handle = loop.takeHandle(kAgent, "");
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
    // Bounds each transfer, so that running the loop until all have
    // finished always ends.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
    EXPECT_TRUE(loop.add(handle));
    return handle;
  }

  // Runs the loop until nothing is under way, taking out each transfer as
  // it is reported finished; the reports in order.
  static std::vector<TransferLoop::Finished> runAll(TransferLoop& loop) {
    std::vector<TransferLoop::Finished> reports;
    while (loop.underWay() > 0) {
      loop.runDueTimer();
      while (std::optional<TransferLoop::Finished> finished = loop.nextFinished()) {
        reports.push_back(*finished);
        loop.remove(finished->handle);
      }
      if (loop.underWay() > 0) loop.wait(1000);
    }
    return reports;
  }

  TestServer site_{/*keepAlive=*/true};
  Interrupt interrupt_;
};

TEST_F(TransferLoopTest, ReportsEachFinishedTransferOnceWithItsCode) {
  std::mutex mutex;
  std::vector<std::string> targets;
  std::string userAgent;
  site().Get(R"(/page/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    targets.push_back(request.target);
    userAgent = request.get_header_value("User-Agent");
    response.set_content("page " + request.matches[1].str(), "text/plain");
  });
  site().Get("/moved", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    targets.push_back(request.target);
    response.status = 302;
    response.set_header("Location", "/page/9");
    response.set_content("moved", "text/plain");
  });
  startSite();
  struct Case {
    std::string url;
    CURLcode code;
    long status;       // the answer's HTTP status, 0 without one
    std::string body;  // what the write callback was given
  };
  const std::vector<Case> cases = {
      {site_.url("/page/1"), CURLE_OK, 200, "page 1"},
      {site_.url("/page/2"), CURLE_OK, 200, "page 2"},
      // libcurl follows no redirect itself: the fetcher does.
      {site_.url("/moved"), CURLE_OK, 302, "moved"},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", CURLE_COULDNT_CONNECT, 0, ""},
      // Only http and https are fetched.
      {"ftp://127.0.0.1/file", CURLE_UNSUPPORTED_PROTOCOL, 0, ""},
  };
  TransferLoop loop = makeLoop(static_cast<int>(cases.size()));
  std::vector<std::string> bodies(cases.size());
  std::map<CURL*, size_t> caseOf;
  for (size_t i = 0; i < cases.size(); ++i) caseOf[addTransfer(loop, cases[i].url, &bodies[i])] = i;
  ASSERT_EQ(caseOf.size(), cases.size()) << "handles under way at once are distinct";
  EXPECT_EQ(loop.underWay(), static_cast<int>(cases.size()));

  std::map<size_t, int> reportsOf;
  for (const TransferLoop::Finished& finished : runAll(loop)) {
    ASSERT_EQ(caseOf.count(finished.handle), 1u);
    const size_t i = caseOf[finished.handle];
    ++reportsOf[i];
    long status = 0;
    curl_easy_getinfo(finished.handle, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(finished.code, cases[i].code) << cases[i].url;
    EXPECT_EQ(status, cases[i].status) << cases[i].url;
    EXPECT_EQ(bodies[i], cases[i].body) << cases[i].url;
  }
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(reportsOf[i], 1) << cases[i].url;
  // Nothing is reported twice, however long the loop runs on.
  loop.wait(0);
  EXPECT_FALSE(loop.nextFinished().has_value());
  EXPECT_EQ(loop.underWay(), 0);

  std::lock_guard<std::mutex> lock(mutex);
  std::multiset<std::string> asked(targets.begin(), targets.end());
  EXPECT_EQ(asked, (std::multiset<std::string>{"/page/1", "/page/2", "/moved"}));
  EXPECT_EQ(userAgent, kAgent);
}

TEST_F(TransferLoopTest, HandlesAreReusedOverOneKeptConnection) {
  std::mutex mutex;
  std::set<int> clientPorts;
  site().Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    clientPorts.insert(request.remote_port);
    response.set_content("page", "text/plain");
  });
  startSite();
  TransferLoop loop = makeLoop(1);
  CURL* first = nullptr;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::string body;
    CURL* handle = addTransfer(loop, site_.url("/page"), &body);
    if (round == 0) first = handle;
    EXPECT_EQ(handle, first);
    const std::vector<TransferLoop::Finished> reports = runAll(loop);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, CURLE_OK);
    EXPECT_EQ(body, "page");
  }
  // A handle still in use is not handed out again.
  CURL* taken = loop.takeHandle(kAgent, "");
  EXPECT_EQ(taken, first);
  EXPECT_NE(loop.takeHandle(kAgent, ""), taken);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(clientPorts.size(), 1u);
}

TEST_F(TransferLoopTest, WakeDescriptorEndsAWaitAndLeavesTheTransfers) {
  site().Get("/stalled", [&](const httplib::Request&, httplib::Response&) { site_.stallUntilReleased(); });
  startSite();
  TransferLoop loop = makeLoop(1);
  EXPECT_FALSE(loop.wait(0));
  std::string body;
  CURL* handle = addTransfer(loop, site_.url("/stalled"), &body);
  std::thread interrupter([&] {
    if (site_.waitUntilStalled()) interrupt_.request();
  });
  // Socket events may end a wait before the interrupt does. Without the
  // wake the waits go on until the transfer's time-out ends it.
  bool woken = false;
  bool finished = false;
  while (!woken && !finished) {
    woken = loop.wait(20000);
    finished = loop.nextFinished().has_value();
  }
  interrupter.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(finished);
  // Readable it stays: the next wait ends at once too.
  EXPECT_TRUE(loop.wait(20000));
  // The transfer is the caller's to end.
  EXPECT_EQ(loop.underWay(), 1);
  loop.remove(handle);
  EXPECT_EQ(loop.underWay(), 0);
}

}  // namespace
