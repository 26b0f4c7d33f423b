// Runs the quorvale-site program itself: its output lines, exit statuses and
// signals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "site/network_dump.h"
#include "site/network_generator.h"
#include "testing/archived_exchanges.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

// A running quorvale-site with its standard output and error in pipes.
class SiteProcess : public ChildProcess {
 public:
  explicit SiteProcess(const std::vector<std::string>& args) : ChildProcess(QUORVALE_SITE_BINARY, args) {}
};

TEST(SiteMain, PrintsItsAddressAndStartMemberThenStopsCleanlyOnASignal) {
  for (int stopSignal : {SIGTERM, SIGINT}) {
    SiteProcess site({"--port", "0", "--members", "300"});
    std::string url = site.readLine();
    std::smatch port;
    ASSERT_TRUE(std::regex_match(url, port, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) << url;
    std::string start = site.readLine();
    ASSERT_TRUE(std::regex_match(start, std::regex("start member: [0-9]+"))) << start;

    httplib::Client client("127.0.0.1", std::stoi(port[1]));
    client.set_keep_alive(true);
    auto profile =
        client.Get("/user.jsp?id=" + start.substr(start.find(": ") + 2), {{"Cookie",
                                                                           "friendster_email=demo@example.com; "
                                                                           "friendster_password=demo"}});
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200);

    site.signal(stopSignal);  // with the client's connection still open
    EXPECT_EQ(site.wait(), 0);
    EXPECT_EQ(site.restOfErrors(), "");
  }
}

TEST(SiteMain, BadArgumentsGiveOneLineAndStatusTwo) {
  const std::string edges = testing::TempDir() + "site_main_test_edges.txt";
  std::ofstream(edges) << "1 2\n3\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--members", "many"}, "invalid value 'many' for --members"},
      {{"--edges", edges}, edges + ": line 2: expected two member ids"},
      {{"--robots", edges + ".missing"}, "cannot read the --robots file '" + edges + ".missing'"},
  };
  for (const Case& c : cases) {
    SiteProcess site(c.args);
    EXPECT_EQ(site.readLine(), "");
    std::string errors = site.restOfErrors();
    EXPECT_EQ(errors.rfind("quorvale-site: " + c.error, 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    EXPECT_EQ(site.wait(), 2);
  }
  std::remove(edges.c_str());
}

TEST(SiteMain, ServesTheRobotsFileWithoutLogin) {
  const std::string robots = testing::TempDir() + "site_main_test_robots.txt";
  const std::string text = "User-agent: *\nDisallow: /friends.jsp\n";
  std::ofstream(robots) << text;
  SiteProcess site({"--port", "0", "--members", "50", "--robots", robots});
  std::string url = site.readLine();
  site.readLine();
  httplib::Client client(url);
  auto served = client.Get("/robots.txt");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, text);
  site.signal(SIGTERM);
  EXPECT_EQ(site.wait(), 0);
  std::remove(robots.c_str());
}

TEST(SiteMain, DumpsTheNetworkItServes) {
  const std::string dump = testing::TempDir() + "site_main_test_dump.txt";
  SiteProcess site({"--seed", "5", "--members", "400", "--dump", dump, "--no-serve"});
  EXPECT_EQ(site.wait(), 0);
  std::stringstream written;
  written << std::ifstream(dump).rdbuf();
  GeneratorSettings settings;
  settings.seed = 5;
  settings.members = 400;
  EXPECT_EQ(written.str(), formatDump(generateNetwork(settings)));
  std::remove(dump.c_str());
}

TEST(SiteMain, ReplaysAWebArchive) {
  TempDir dir;
  const std::string archive =
      writeArchive(dir.file("crawl"), {archivedAnswer("/robots.txt", "HTTP/1.1 404 Not Found", "none"),
                                       archivedAnswer("/user.jsp?id=42", "HTTP/1.1 200 OK", "<p>Forty-two")});
  SiteProcess site({"--port", "0", "--warc", archive});
  std::string url = site.readLine();
  EXPECT_EQ(site.readLine(), "start member: 42");
  httplib::Client client(url);
  const httplib::Headers login = {{"Cookie", "friendster_email=demo@example.com; friendster_password=demo"}};
  auto profile = client.Get("/user.jsp?id=42", login);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->status, 200);
  EXPECT_EQ(profile->body, "<p>Forty-two");
  auto other = client.Get("/user.jsp?id=43", login);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  site.signal(SIGTERM);
  EXPECT_EQ(site.wait(), 0);
  EXPECT_EQ(site.restOfErrors(), "");

  writeWholeFile(dir.file("notes.txt"), "hello");
  SiteProcess refused({"--port", "0", "--warc", archive, dir.file("notes.txt")});
  EXPECT_EQ(refused.readLine(), "");
  EXPECT_EQ(refused.restOfErrors(),
            "quorvale-site: the web archive " + dir.file("notes.txt") + ": at offset 0: no WARC version line\n");
  EXPECT_EQ(refused.wait(), 2);
}

}  // namespace
