#include "site/site_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "site/connection_sockets.h"
#include "testing/crawler_view.h"
#include "site/warc_replay.h"
#include "testing/archived_exchanges.h"
#include "testing/temp_dir.h"

namespace {

const httplib::Headers kLogin = {{"Cookie", "friendster_email=demo@example.com; friendster_password=demo"}};

// A site with three members served on a free loopback port while it lives.
class RunningSite {
 public:
  explicit RunningSite(HandlerSettings handlerSettings = {}, ServerSettings serverSettings = {})
      : network_({Member{10, false, "Anna \"Bee\" Berg", "Lund, Sweden", {20, 30}},
                  Member{20, false, "Bo", "Oslo, Norway", {10}}, Member{30, false, "Cy", "", {10}}}),
        handler_(network_, handlerSettings),
        server_(&handler_, withFreePort(serverSettings)) {
    Status bound = server_.bind(&port_);
    EXPECT_TRUE(bound.ok()) << bound.message();
    thread_ = std::thread([this] { server_.serve(); });
  }
  ~RunningSite() { stop(); }

  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_keep_alive(true);
    return client;
  }

 private:
  static ServerSettings withFreePort(ServerSettings settings) {
    settings.port = 0;
    return settings;
  }
  MemberNetwork network_;
  SiteHandler handler_;
  SiteServer server_;
  int port_ = -1;
  std::thread thread_;
};

TEST(SiteServer, RedirectsToTheLoginPageUntilTheCookiesAreRight) {
  RunningSite site;
  httplib::Client client = site.client();
  auto anonymous = client.Get("/user.jsp?id=10");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 302);
  EXPECT_EQ(anonymous->get_header_value("Location"), "/login.jsp");

  auto wrong = client.Get("/user.jsp?id=10", {{"Cookie", "friendster_email=demo@example.com; friendster_password=x"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 302);

  auto login = client.Get("/login.jsp");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);

  auto profile = client.Get("/user.jsp?id=10", kLogin);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->status, 200);
  EXPECT_EQ(profile->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(viewProfile(profile->body).name, "Anna \"Bee\" Berg");

  // The cookies may also come in separate headers.
  auto split = client.Get("/user.jsp?id=20",
                          {{"Cookie", "friendster_email=demo@example.com"}, {"Cookie", "friendster_password=demo"}});
  ASSERT_TRUE(split);
  EXPECT_EQ(split->status, 200);
}

TEST(SiteServer, SetsTheSessionCookieOnceAndKeepsTheConnection) {
  RunningSite site;
  httplib::Client client = site.client();
  auto first = client.Get("/friends.jsp?id=10&start=0", kLogin);
  ASSERT_TRUE(first);
  std::string session = first->get_header_value("Set-Cookie");
  ASSERT_EQ(session.rfind("JSESSIONID=", 0), 0u) << session;
  EXPECT_NE(session.find("; Path=/"), std::string::npos);

  httplib::Headers withSession = {{"Cookie", kLogin.begin()->second + "; " + session.substr(0, session.find(';'))}};
  for (int i = 0; i < 5; ++i) {
    auto next = client.Get("/friends.jsp?id=10&start=0", withSession);
    ASSERT_TRUE(next);
    EXPECT_EQ(viewFriendIds(next->body), (std::vector<int32_t>{20, 30}));
    EXPECT_FALSE(next->has_header("Set-Cookie"));
  }
  EXPECT_EQ(connectionsAt(site.port()).size(), 1u);
}

TEST(SiteServer, DropsConnectionsWithoutAnAnswer) {
  HandlerSettings faults;
  faults.dropRate = 1;
  RunningSite site(faults);
  httplib::Client client = site.client();
  auto dropped = client.Get("/user.jsp?id=10", kLogin);
  EXPECT_FALSE(dropped);
  // Pages outside the member pages still answer.
  auto login = client.Get("/login.jsp");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
}

TEST(SiteServer, PaddedMemberPagesEndInTheirFillerAndReadAsBefore) {
  HandlerSettings padded;
  padded.padBytes = 200000;
  RunningSite plainSite, paddedSite(padded);
  httplib::Client plainClient = plainSite.client(), paddedClient = paddedSite.client();
  for (const char* target : {"/user.jsp?id=10", "/friends.jsp?id=10&start=0"}) {
    SCOPED_TRACE(target);
    auto plain = plainClient.Get(target, kLogin);
    auto page = paddedClient.Get(target, kLogin);
    ASSERT_TRUE(plain && page);
    EXPECT_EQ(page->body, plain->body + "<!--" + std::string(padded.padBytes, 'x') + "-->");
  }
  // Only member pages are padded.
  auto login = paddedClient.Get("/login.jsp");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->body, plainClient.Get("/login.jsp")->body);
}

TEST(SiteServer, StalledProfileSendsPartOfThePageThenNothing) {
  HandlerSettings faults;
  faults.stallIds = {10};
  faults.stallMs = 20000;
  RunningSite site(faults);
  httplib::Client client = site.client();
  client.set_read_timeout(0, 500'000);
  std::string received;
  auto stalled = client.Get("/user.jsp?id=10", kLogin, [&](const char* data, size_t length) {
    received.append(data, length);
    return true;
  });
  EXPECT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), httplib::Error::Read);
  EXPECT_NE(received.find("<title>Friendster - "), std::string::npos);
  EXPECT_EQ(received.find("</html>"), std::string::npos);
  // Stopping the site ends the stall instead of waiting it out.
  site.stop();
}

TEST(SiteServer, DelaysEveryAnswer) {
  ServerSettings slow;
  slow.delayMs = 200;
  RunningSite site({}, slow);
  httplib::Client client = site.client();
  auto began = std::chrono::steady_clock::now();
  auto login = client.Get("/login.jsp");
  ASSERT_TRUE(login);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
}

TEST(SiteServer, EveryPageHasItsOwnFixedDelayWithinTheBounds) {
  ServerSettings spread;
  spread.delayMs = 20;
  spread.delayMaxMs = 120;
  std::set<int> seen;
  for (int id = 0; id < 200; ++id) {
    const std::string target = "/user.jsp?id=" + std::to_string(id);
    int delay = pageDelayMs(spread, target);
    EXPECT_GE(delay, 20);
    EXPECT_LE(delay, 120);
    EXPECT_EQ(pageDelayMs(spread, target), delay);
    seen.insert(delay);
  }
  // Spread over the range, not bunched.
  EXPECT_GT(seen.size(), 50u);
  EXPECT_LT(*seen.begin(), 30);
  EXPECT_GT(*seen.rbegin(), 110);
  // Another seed gives other delays; equal bounds give the one delay.
  ServerSettings reseeded = spread;
  reseeded.delaySeed = 2;
  int differ = 0;
  for (int id = 0; id < 20; ++id) {
    const std::string target = "/friends.jsp?id=" + std::to_string(id) + "&start=0";
    differ += pageDelayMs(spread, target) != pageDelayMs(reseeded, target);
  }
  EXPECT_GT(differ, 10);
  ServerSettings fixed;
  fixed.delayMs = 70;
  fixed.delayMaxMs = 70;
  EXPECT_EQ(pageDelayMs(fixed, "/user.jsp?id=1"), 70);
}

TEST(SiteServer, Serves64SlowPagesAtOnceByDefault) {
  ServerSettings slow;
  slow.delayMs = 400;
  RunningSite site({}, slow);
  std::vector<std::future<bool>> answers;
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) {
    answers.push_back(std::async(std::launch::async, [&site] {
      httplib::Client client = site.client();
      auto answer = client.Get("/login.jsp");
      return answer && answer->status == 200;
    }));
  }
  for (auto& answer : answers) EXPECT_TRUE(answer.get());
  // Served one after another by fewer workers this would take two rounds
  // of the delay or more.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(790));
}

TEST(SiteServer, StopLetsTheAnswerUnderWayFinish) {
  ServerSettings slow;
  slow.delayMs = 300;
  RunningSite site({}, slow);
  httplib::Client idle = site.client();  // a kept-alive connection that waits
  ASSERT_TRUE(idle.Get("/login.jsp"));

  auto pending = std::async(std::launch::async, [&site] {
    httplib::Client client = site.client();
    return client.Get("/user.jsp?id=20", kLogin);
  });
  while (connectionsAt(site.port()).size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Time for the request to be read: a connection whose request has not
  // been read when the site stops is closed unanswered.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  site.stop();
  auto answered = pending.get();
  ASSERT_TRUE(answered) << httplib::to_string(answered.error());
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(viewProfile(answered->body).name, "Bo");
}

TEST(SiteServer, ReportsAPortThatIsTaken) {
  RunningSite site;
  MemberNetwork network;
  SiteHandler handler(network, {});
  ServerSettings same;
  same.port = site.port();
  SiteServer second(&handler, same);
  int port = 0;
  Status bound = second.bind(&port);
  EXPECT_FALSE(bound.ok());
  EXPECT_NE(bound.message().find("port " + std::to_string(site.port())), std::string::npos);
}

TEST(SiteServer, SendsAnArchivedAnswerAsItWasArchived) {
  TempDir dir;
  const std::string compressed("\x1f\x8b\x08\0not really gzip", 20);
  WarcReplay replay;
  ASSERT_TRUE(
      replay
          .addFile(writeArchive(dir.file("crawl"), {archivedAnswer("/user.jsp?id=5",
                                                                   "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                                                   "Content-Encoding: gzip\r\nContent-Length: 999\r\n"
                                                                   "Connection: close\r\nX-Archived: yes",
                                                                   compressed),
                                                    archivedAnswer("/user.jsp?id=6", "HTTP/1.1 204 No Content")}))
          .ok());
  HandlerSettings settings;
  settings.replay = &replay;
  RunningSite site(settings);
  httplib::Client client = site.client();
  // A client that takes gzip gets the archived bytes, not compressed again.
  client.set_decompress(false);
  httplib::Headers takesGzip = kLogin;
  takesGzip.emplace("Accept-Encoding", "gzip, deflate");
  auto page = client.Get("/user.jsp?id=5", takesGzip);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, compressed);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->get_header_value_count("Content-Encoding"), 1u);
  EXPECT_EQ(page->get_header_value("Content-Length"), "20");
  EXPECT_EQ(page->get_header_value("X-Archived"), "yes");
  // The connection is the server's own: kept alive, not closed as archived.
  EXPECT_FALSE(page->has_header("Connection"));
  auto empty = client.Get("/user.jsp?id=6", kLogin);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 204);
  EXPECT_EQ(empty->body, "");
  EXPECT_FALSE(empty->has_header("Content-Type"));
}

}  // namespace
