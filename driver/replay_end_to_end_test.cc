// End-to-end: a crawl of a web archive that quorvale-site replays gives
// the data file and the output of the crawl of the site itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "storage/file_system.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

const char kEmail[] = "tester@example.org";
const char kPassword[] = "open sesame";

// A quorvale-site process on a free loopback port, stopped when destroyed.
class Site {
 public:
  explicit Site(std::vector<std::string> options) : process_(QUORVALE_SITE_BINARY, withLogin(options)) {
    url_ = process_.readLine();
    start_ = process_.readLine();
  }
  ~Site() {
    process_.signal(SIGTERM);
    process_.wait();
  }
  const std::string& url() const { return url_; }
  // The start member's id, as the site's second line gives it.
  std::string start() const { return start_.substr(start_.find(": ") + 2); }

 private:
  static std::vector<std::string> withLogin(std::vector<std::string> options) {
    options.insert(options.end(), {"--port", "0", "--email", kEmail, "--password", kPassword});
    return options;
  }
  ChildProcess process_;
  std::string url_, start_;
};

// Runs quorvale against site, skipping the pages it cannot read, obeying
// robots.txt, four connections at once; its exit status, and its standard
// output with the site's address written as SITE.
int crawl(const TempDir& dir, const Site& site, const std::vector<std::string>& arguments, std::string* output) {
  const std::map<std::string, std::string> environment = {
      {"QUORVALE_SITE", site.url()},   {"QUORVALE_EMAIL", kEmail},  {"QUORVALE_PASSWORD", kPassword},
      {"QUORVALE_ON_FAILURE", "skip"}, {"QUORVALE_ROBOTS", "obey"}, {"QUORVALE_CONNECTIONS", "4"}};
  return runForOutput(QUORVALE_BINARY, arguments, environment, dir.file("out.txt"), site.url(), output);
}

// The targets that the request log of a site holds ("MS METHOD TARGET" a
// line), each once, in the order first asked for.
std::vector<std::string> targetsAskedFor(const std::string& log) {
  std::vector<std::string> targets;
  std::set<std::string> seen;
  std::istringstream lines(log);
  for (std::string ms, method, target; lines >> ms >> method >> target;)
    if (seen.insert(target).second) targets.push_back(target);
  return targets;
}

// The site's answer to target as an exchange of the archive: asked for with
// the login and without compression, as the crawl asks.
ArchivedExchange record(httplib::Client& client, const std::string& url, const std::string& target) {
  const std::string cookies = std::string("friendster_email=") + kEmail + "; friendster_password=" + kPassword;
  auto answer = client.Get(target, {{"Cookie", cookies}, {"Accept-Encoding", "identity"}});
  EXPECT_TRUE(answer) << target;
  ArchivedExchange exchange;
  exchange.targetUri = url + target;
  exchange.ipAddress = "127.0.0.1";
  exchange.request = "GET " + target + " HTTP/1.1\r\nCookie: " + cookies + "\r\n\r\n";
  if (!answer) return exchange;
  exchange.responseHead = "HTTP/1.1 " + std::to_string(answer->status) + " " + answer->reason + "\r\n";
  for (const auto& [name, value] : answer->headers) exchange.responseHead += name + ": " + value + "\r\n";
  exchange.responseHead += "\r\n";
  exchange.responseBody = answer->body;
  return exchange;
}

// The first two friends of the start member of the network of options.
std::vector<std::string> friendsOfTheStart(const TempDir& dir, std::vector<std::string> options) {
  options.insert(options.end(), {"--dump", dir.file("network.tsv")});
  Site site(options);
  std::istringstream lines(readWholeFile(dir.file("network.tsv")));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(site.start() + "\t", 0) != 0) continue;
    std::istringstream friends(line.substr(line.rfind('\t') + 1));
    std::vector<std::string> ids;
    for (std::string id; ids.size() < 2 && friends >> id;) ids.push_back(id);
    return ids;
  }
  return {};
}

TEST(ReplayEndToEnd, TheCrawlOfTheReplayIsTheCrawlOfTheSite) {
  TempDir dir;
  const std::vector<std::string> network = {"--members", "300", "--seed", "11"};
  const std::vector<std::string> friends = friendsOfTheStart(dir, network);
  ASSERT_EQ(friends.size(), 2u);
  writeWholeFile(dir.file("robots.txt"), "User-agent: *\nDisallow: /nothing\n");
  std::string fromSite, fromReplay;
  std::vector<std::string> arguments;
  int siteStatus;
  {
    // A profile that fails and a listing whose login runs out, so that the
    // archive holds errors and redirects too.
    std::vector<std::string> options = network;
    options.insert(options.end(), {"--fail-id", friends[0], "--expire-id", friends[1], "--robots",
                                   dir.file("robots.txt"), "--request-log", dir.file("requests.log")});
    Site site(options);
    arguments = {"-start", site.start(), "-gather", "40", "-write", dir.file("crawl.dat")};
    siteStatus = crawl(dir, site, arguments, &fromSite);
    std::filesystem::rename(dir.file("crawl.dat"), dir.file("site.dat"));

    // The archive that the crawl would have written: the site's answers to
    // every target it asked for.
    ArchiveSettings settings;
    settings.prefix = dir.file("crawl");
    settings.info = {"quorvale/test", "quorvale", "classic", {"quorvale"}};
    settings.loginCookies = {"friendster_email", "friendster_password"};
    ArchiveWriter writer(systemFileSystem(), settings);
    ASSERT_TRUE(writer.start().ok());
    httplib::Client client(site.url());
    const std::vector<std::string> targets = targetsAskedFor(readWholeFile(dir.file("requests.log")));
    ASSERT_GT(targets.size(), 40u);
    for (const std::string& target : targets) ASSERT_TRUE(writer.add(record(client, site.url(), target)).ok());
    ASSERT_TRUE(writer.close().ok());
  }
  // The crawl met the faults: it skipped the failing profile.
  EXPECT_EQ(siteStatus, 1);
  EXPECT_NE(fromSite.find("/user.jsp?id=" + friends[0] + "' ... status 500"), std::string::npos);

  Site replay({"--warc", dir.file("crawl-00000.warc.gz")});
  EXPECT_EQ(replay.start(), arguments[1]);
  EXPECT_EQ(crawl(dir, replay, arguments, &fromReplay), siteStatus);
  EXPECT_EQ(fromReplay, fromSite);
  EXPECT_EQ(readWholeFile(dir.file("crawl.dat")), readWholeFile(dir.file("site.dat")));
  EXPECT_FALSE(readWholeFile(dir.file("site.dat")).empty());
}

}  // namespace
