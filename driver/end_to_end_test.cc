// End-to-end: the real quorvale binary crawls a real quorvale-site process,
// and the saved crawl is checked against the network the site serves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "network/friend_network.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "storage/journal.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

const char kEmail[] = "tester@example.org";
const char kPassword[] = "open sesame";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A quorvale-site process on a free loopback port, stopped when destroyed.
class SiteProcess {
 public:
  explicit SiteProcess(std::vector<std::string> options) : process_(QUORVALE_SITE_BINARY, withLogin(options)) {
    url_ = process_.readLine();
    std::string start = process_.readLine();
    startMember_ = std::atoi(start.substr(start.find(':') + 1).c_str());
  }
  ~SiteProcess() {
    process_.signal(SIGTERM);
    process_.wait();
  }

  const std::string& url() const { return url_; }
  int32_t startMember() const { return startMember_; }

 private:
  static std::vector<std::string> withLogin(std::vector<std::string> options) {
    options.insert(options.end(), {"--port", "0", "--email", kEmail, "--password", kPassword});
    return options;
  }

  ChildProcess process_;
  std::string url_;
  int32_t startMember_ = 0;
};

// One member as the site serves it.
struct ServedMember {
  bool suspended = false;
  std::string name, location;
  std::vector<int32_t> friends;
};

// What a complete crawl from a start member must hold: every member reached
// through the listings of members that are not suspended, at its
// breadth-first distance.
struct Expected {
  std::map<int32_t, int32_t> hops;
};

std::map<int32_t, ServedMember> loadDump(const std::string& path) {
  std::map<int32_t, ServedMember> members;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream splitter(line);
    for (std::string field; std::getline(splitter, field, '\t');) fields.push_back(field);
    if (fields.size() == 4) fields.push_back("");
    EXPECT_EQ(fields.size(), 5u) << line;
    ServedMember& member = members[std::stoi(fields[0])];
    member.suspended = fields[1] == "1";
    member.name = fields[2];
    member.location = fields[3];
    std::stringstream ids(fields[4]);
    for (int32_t id; ids >> id;) member.friends.push_back(id);
  }
  return members;
}

Expected breadthFirst(const std::map<int32_t, ServedMember>& members, int32_t start) {
  Expected expected;
  std::queue<int32_t> queue;
  expected.hops[start] = 0;
  queue.push(start);
  while (!queue.empty()) {
    int32_t id = queue.front();
    queue.pop();
    const ServedMember& member = members.at(id);
    if (member.suspended) continue;
    for (int32_t friendId : member.friends) {
      if (expected.hops.emplace(friendId, expected.hops[id] + 1).second) queue.push(friendId);
    }
  }
  return expected;
}

// The connection counts whose crawls are compared with one connection's.
constexpr const char* kConnectionCounts[] = {"2", "8", "64"};

// One crawl to run at every connection count.
struct SameCrawl {
  const char* label;
  std::vector<std::string> siteOptions;
  std::map<std::string, std::string> environment;
  std::vector<std::string> gathers;  // the values of the -gather options
  int exitStatus;
  std::vector<std::string> afterFirstGather = {};  // options put right after the first -gather
};

// Runs of the crawler against sites made from one generated network.
class EndToEndTest : public testing::Test {
 protected:
  static constexpr const char* kNetwork[] = {"--members", "300", "--seed", "11"};

  EndToEndTest() {
    std::vector<std::string> dump(std::begin(kNetwork), std::end(kNetwork));
    dump.insert(dump.end(), {"--dump", path("truth.tsv"), "--no-serve"});
    pid_t pid = spawnProgram(QUORVALE_SITE_BINARY, dump, {}, STDOUT_FILENO, STDERR_FILENO);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    served_ = loadDump(path("truth.tsv"));
  }
  std::string path(const std::string& name) const { return folder_.file(name); }

  // A site serving the network, with extra options such as faults.
  std::unique_ptr<SiteProcess> startSite(std::vector<std::string> faults = {}) {
    std::vector<std::string> options(std::begin(kNetwork), std::end(kNetwork));
    options.insert(options.end(), faults.begin(), faults.end());
    return std::make_unique<SiteProcess>(options);
  }

  // Runs quorvale with the login in the environment; returns its exit
  // status. With interruptAt it gets a SIGINT once its output shows that
  // text (a progress line of the crawl).
  int crawl(const SiteProcess& site, const std::vector<std::string>& arguments, bool login = true,
            const std::string& interruptAt = "", std::map<std::string, std::string> environment = {}) {
    environment["QUORVALE_SITE"] = site.url();
    if (login) {
      environment["QUORVALE_EMAIL"] = kEmail;
      environment["QUORVALE_PASSWORD"] = kPassword;
    }
    int out = open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = spawnProgram(QUORVALE_BINARY, arguments, environment, out, err);
    close(out);
    close(err);
    if (!interruptAt.empty()) {
      for (int waited = 0; waited < 30000 && readAll(path("out.txt")).find(interruptAt) == std::string::npos;
           waited += 5) {
        usleep(5000);
      }
      kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    stdout_ = readAll(path("out.txt"));
    stderr_ = readAll(path("err.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Checks that every person in the data file holds what the site serves,
  // and, when complete, that the file holds exactly the members a whole
  // crawl reaches.
  void checkCrawl(const std::string& file, int32_t start, bool complete) {
    FriendNetwork network;
    Status read = readCheckpointFile(network, file, systemFileSystem());
    ASSERT_TRUE(read.ok()) << read.message();
    Expected expected = breadthFirst(served_, start);
    std::set<int32_t> seen;
    for (const Person& person : network.people()) {
      SCOPED_TRACE("person " + std::to_string(person.id));
      EXPECT_TRUE(seen.insert(person.id).second) << "listed twice";
      ASSERT_TRUE(expected.hops.count(person.id));
      EXPECT_EQ(person.hops, expected.hops[person.id]);
      const ServedMember& member = served_.at(person.id);
      const auto held = network.friends(person);
      const std::vector<int32_t> friends(held.begin(), held.end());
      const std::string_view name = network.name(person);
      EXPECT_TRUE(friends.empty() || friends == member.friends)
          << "a friend list is complete or empty, never part of one";
      if (member.suspended) {
        // Type 1 once visited; a suspended page shows no name.
        EXPECT_EQ(person.type, complete ? 1 : person.type == 1 ? 1 : 0);
        EXPECT_TRUE(friends.empty());
        EXPECT_EQ(name, "Unknown");
        continue;
      }
      EXPECT_EQ(person.type, 0);
      if (complete || name != "Unknown") {
        EXPECT_EQ(name, member.name);
        EXPECT_EQ(network.location(person), member.location);
      }
      if (complete) {
        EXPECT_EQ(friends, member.friends);
      }
    }
    if (complete) {
      EXPECT_EQ(seen.size(), expected.hops.size());
    }
  }

  void expectSameCrawlAtEveryConnectionCount(const SameCrawl& c, int32_t start);

  TempDir folder_;
  std::map<int32_t, ServedMember> served_;
  std::string stdout_, stderr_;
};

TEST_F(EndToEndTest, WholeCrawlHoldsEveryReachableMember) {
  auto site = startSite();
  const std::string start = std::to_string(site->startMember());
  ASSERT_EQ(crawl(*site, {"-start", start, "-gather", "-1", "-write", path("crawl.txt")}), 0) << stderr_;
  EXPECT_EQ(stderr_, "");
  checkCrawl(path("crawl.txt"), site->startMember(), true);
  EXPECT_NE(stdout_.find("writing file '" + path("crawl.txt") + "'... success.\n"), std::string::npos);

  // Make sure this crawl met suspended members.
  bool metSuspended = false;
  for (const auto& [id, hops] : breadthFirst(served_, site->startMember()).hops) {
    metSuspended |= served_.at(id).suspended;
  }
  EXPECT_TRUE(metSuspended);
}

TEST_F(EndToEndTest, CrawlStoppedByItsLimitResumes) {
  auto site = startSite();
  const std::string start = std::to_string(site->startMember());
  ASSERT_EQ(crawl(*site, {"-start", start, "-gather", "40", "-write", path("part.txt")}), 0) << stderr_;
  checkCrawl(path("part.txt"), site->startMember(), false);
  ASSERT_EQ(crawl(*site, {"-read", path("part.txt"), "-gather", "-1", "-write", path("full.txt")}), 0) << stderr_;
  checkCrawl(path("full.txt"), site->startMember(), true);
}

TEST_F(EndToEndTest, CrawlStoppedByAFaultOfTheSiteResumes) {
  auto probe = startSite();
  // Fail at a member two hops out, so that the crawl has work on both sides.
  int32_t failing = 0;
  for (const auto& [id, hops] : breadthFirst(served_, probe->startMember()).hops) {
    if (hops == 2 && !served_.at(id).suspended) failing = id;
  }
  ASSERT_NE(failing, 0);
  const std::string start = std::to_string(probe->startMember());
  probe.reset();

  {
    auto faulty = startSite({"--fail-id", std::to_string(failing)});
    EXPECT_EQ(crawl(*faulty, {"-start", start, "-gather", "-1", "-write", path("part.txt")}), 1);
    EXPECT_NE(stderr_.find("gather stopped at person " + std::to_string(failing) + ": "), std::string::npos) << stderr_;
    EXPECT_NE(stdout_.find("writing file '" + path("part.txt") + "'... success."), std::string::npos);
    checkCrawl(path("part.txt"), std::stoi(start), false);
  }
  auto healthy = startSite();
  ASSERT_EQ(crawl(*healthy, {"-read", path("part.txt"), "-gather", "-1", "-write", path("full.txt")}), 0) << stderr_;
  checkCrawl(path("full.txt"), std::stoi(start), true);
}

TEST_F(EndToEndTest, SkipPolicyGoesPastAMemberThatAlwaysFails) {
  auto probe = startSite();
  // A member of the farthest level: everybody it lists is reached through
  // others too, so the crawl that skips it still finds everyone else.
  Expected expected = breadthFirst(served_, probe->startMember());
  int32_t farthest = 0, failing = 0;
  for (const auto& [id, hops] : expected.hops) farthest = std::max(farthest, hops);
  for (const auto& [id, hops] : expected.hops) {
    if (hops == farthest && !served_.at(id).suspended && !served_.at(id).friends.empty()) failing = id;
  }
  ASSERT_NE(failing, 0);
  const std::string start = std::to_string(probe->startMember());
  probe.reset();

  {
    auto faulty = startSite({"--fail-id", std::to_string(failing)});
    EXPECT_EQ(crawl(*faulty, {"-start", start, "-gather", "-1", "-write", path("part.txt")}, true, "",
                    {{"QUORVALE_ON_FAILURE", "skip"}}),
              1);
    EXPECT_NE(stderr_.find("quorvale: skipped person " + std::to_string(failing) + ": "), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("quorvale: 1 person could not be read; a later -gather tries again\n"), std::string::npos)
        << stderr_;
    EXPECT_NE(stdout_.find("writing file '" + path("part.txt") + "'... success."), std::string::npos);
    checkCrawl(path("part.txt"), std::stoi(start), false);
    FriendNetwork part;
    ASSERT_TRUE(readDataFile(part, path("part.txt"), systemFileSystem()).ok());
    EXPECT_EQ(part.people().size(), expected.hops.size());
    EXPECT_TRUE(part.findPerson(failing)->unprocessed());
  }
  auto healthy = startSite();
  ASSERT_EQ(crawl(*healthy, {"-read", path("part.txt"), "-gather", "-1", "-write", path("full.txt")}, true, "",
                  {{"QUORVALE_ON_FAILURE", "skip"}}),
            0)
      << stderr_;
  checkCrawl(path("full.txt"), std::stoi(start), true);
}

// The members in the order a whole crawl from start visits them: breadth
// first, each level in the order its members were found.
std::vector<int32_t> crawlOrder(const std::map<int32_t, ServedMember>& members, int32_t start) {
  std::vector<int32_t> order = {start};
  std::set<int32_t> found = {start};
  for (size_t next = 0; next < order.size(); ++next) {
    const ServedMember& member = members.at(order[next]);
    if (member.suspended) continue;
    for (int32_t friendId : member.friends) {
      if (found.insert(friendId).second) order.push_back(friendId);
    }
  }
  return order;
}

TEST_F(EndToEndTest, CrawlInterruptedByCtrlCResumes) {
  auto probe = startSite();
  const int32_t startId = probe->startMember();
  const std::string start = std::to_string(startId);
  probe.reset();
  // The Ctrl-C comes while the crawl waits for a member whose profile never
  // ends, some twenty visits in: once the line before that member's visit
  // is out, the crawl cannot get past him, so the Ctrl-C falls on his page
  // whenever it arrives. He and the member before him are not suspended, so
  // that the line "(N done, ...)" is printed once, just before his visit.
  const std::vector<int32_t> order = crawlOrder(served_, startId);
  size_t stalled = 21, done = 0;
  while (stalled < order.size() && (served_.at(order[stalled]).suspended || served_.at(order[stalled - 1]).suspended)) {
    ++stalled;
  }
  ASSERT_LT(stalled, order.size());
  for (size_t i = 0; i < stalled; ++i) done += served_.at(order[i]).suspended ? 0 : 1;
  const std::string stalledId = std::to_string(order[stalled]);
  auto stalling = startSite({"--stall-id", stalledId, "--stall-ms", "60000"});
  auto healthy = startSite();
  // With eight connections the Ctrl-C comes while several transfers are
  // under way.
  for (const char* connections : {"1", "8"}) {
    SCOPED_TRACE(connections);
    EXPECT_EQ(crawl(*stalling, {"-start", start, "-gather", "-1", "-write", path("part.txt")}, true,
                    "(" + std::to_string(done) + " done,", {{"QUORVALE_CONNECTIONS", connections}}),
              130);
    EXPECT_NE(stdout_.find("writing file '" + path("part.txt") + "'... success."), std::string::npos) << stdout_;
    EXPECT_EQ(stderr_, "quorvale: interrupted; person " + stalledId + " will be visited again by a later -gather\n");
    checkCrawl(path("part.txt"), startId, false);
    FriendNetwork part;
    ASSERT_TRUE(readDataFile(part, path("part.txt"), systemFileSystem()).ok());
    for (size_t i = 0; i < order.size(); ++i) {
      const Person* person = part.findPerson(order[i]);
      if (i < stalled) {
        ASSERT_NE(person, nullptr) << order[i];
        EXPECT_FALSE(person->unprocessed()) << order[i] << " was visited before the Ctrl-C";
      } else if (person != nullptr) {
        EXPECT_TRUE(person->unprocessed()) << order[i] << " was visited after the Ctrl-C";
      }
    }
    ASSERT_EQ(crawl(*healthy, {"-read", path("part.txt"), "-gather", "-1", "-write", path("full.txt")}, true, "",
                    {{"QUORVALE_CONNECTIONS", connections}}),
              0)
        << stderr_;
    checkCrawl(path("full.txt"), startId, true);
  }
}

TEST_F(EndToEndTest, WithoutTheLoginTheCrawlStopsAtTheFirstProfileAndSaysSo) {
  auto site = startSite();
  const std::string start = std::to_string(site->startMember());
  const std::map<std::string, std::string> logins[] = {{},
                                                       {{"QUORVALE_EMAIL", kEmail}, {"QUORVALE_PASSWORD", "wrong"}}};
  for (const auto& login : logins) {
    SCOPED_TRACE(login.empty() ? "no login" : "wrong password");
    EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "10", "-write", path("crawl.txt")}, false, "", login), 1);
    EXPECT_EQ(stderr_, "quorvale: gather stopped at person " + start + ": " + site->url() + "/user.jsp?id=" + start +
                           ": the site asks to log in (redirected to " + site->url() +
                           "/login.jsp): the login was refused, is missing or has expired; give it with "
                           "QUORVALE_EMAIL and QUORVALE_PASSWORD, or -email and -password\n");
    EXPECT_NE(stdout_.find("  (Redirected)"), std::string::npos);
    EXPECT_EQ(readAll(path("crawl.txt")), "1 people\nid " + start + "\ntype 0\nUnknown\nUnknown\n0\n0: \n");
  }
}

TEST_F(EndToEndTest, LoginThatExpiresInTheMiddleOfAListingIsAFailedRead) {
  auto probe = startSite();
  // A member one hop or more out whose listing runs past its first page.
  int32_t expiring = 0;
  for (const auto& [id, hops] : breadthFirst(served_, probe->startMember()).hops) {
    if (expiring == 0 && hops >= 1 && !served_.at(id).suspended && served_.at(id).friends.size() > 40) expiring = id;
  }
  ASSERT_NE(expiring, 0);
  const std::string start = std::to_string(probe->startMember());
  probe.reset();
  auto site = startSite({"--expire-id", std::to_string(expiring)});
  const std::string failure = "person " + std::to_string(expiring) + ": " + site->url() +
                              "/friends.jsp?id=" + std::to_string(expiring) + "&start=40: the site asks to log in";
  for (const char* policy : {"stop", "skip"}) {
    std::string oneConnection[3];
    for (const char* connections : {"1", "8"}) {
      SCOPED_TRACE(std::string(policy) + " at " + connections + " connections");
      EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "-1", "-write", path("part.txt")}, true, "",
                      {{"QUORVALE_CONNECTIONS", connections}, {"QUORVALE_ON_FAILURE", policy}}),
                1);
      EXPECT_NE(stderr_.find(policy == std::string("stop") ? "quorvale: gather stopped at " + failure
                                                           : "quorvale: skipped " + failure),
                std::string::npos)
          << stderr_;
      // Skipped, the member's friends are found later, further out.
      if (policy == std::string("stop")) checkCrawl(path("part.txt"), std::stoi(start), false);
      FriendNetwork part;
      ASSERT_TRUE(readDataFile(part, path("part.txt"), systemFileSystem()).ok());
      ASSERT_NE(part.findPerson(expiring), nullptr);
      EXPECT_TRUE(part.findPerson(expiring)->unprocessed());
      const std::string run[3] = {stdout_, stderr_, readAll(path("part.txt"))};
      if (connections == std::string("1")) {
        std::copy(std::begin(run), std::end(run), std::begin(oneConnection));
      } else {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(run[i], oneConnection[i]) << i;
      }
    }
  }
}

// The request targets of a site's --request-log, in order.
std::vector<std::string> loggedTargets(const std::string& log) {
  std::vector<std::string> targets;
  std::stringstream lines(log);
  for (std::string line; std::getline(lines, line);) targets.push_back(line.substr(line.rfind(' ') + 1));
  return targets;
}

TEST_F(EndToEndTest, DroppedConnectionsGiveTheSameCrawlAtEveryConnectionCount) {
  // A polite crawl asks for nothing ahead: exactly the requests of one
  // connection, each dropped page asked for once more and then skipped.
  auto site = startSite({"--fixed-faults", "--drop-rate", "0.03", "--request-log", path("requests.log")});
  const std::string start = std::to_string(site->startMember());
  std::string oneConnection[3];
  size_t logged = 0;
  for (const char* connections : {"1", "2", "8", "64"}) {
    SCOPED_TRACE(std::string(connections) + " connections");
    EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "60", "-write", path("part.txt")}, true, "",
                    {{"QUORVALE_CONNECTIONS", connections},
                     {"QUORVALE_RETRIES", "1"},
                     {"QUORVALE_ON_FAILURE", "skip"},
                     {"QUORVALE_DELAY_MS", "10"}}),
              1)
        << stderr_;
    checkCrawl(path("part.txt"), std::stoi(start), false);
    // Each request the site saw is one the crawl printed: none was sent
    // again behind its back.
    const std::vector<std::string> arrived = loggedTargets(readAll(path("requests.log")));
    size_t opened = 0;
    for (size_t at = stdout_.find("  Opening: '"); at != std::string::npos; at = stdout_.find("  Opening: '", at + 1)) {
      ++opened;
    }
    EXPECT_EQ(arrived.size() - logged, opened);
    logged = arrived.size();
    EXPECT_NE(stdout_.find("Empty reply from server\nstatus -52\n"), std::string::npos) << "no connection was dropped";
    EXPECT_NE(stderr_.find("quorvale: skipped person "), std::string::npos) << stderr_;
    const std::string run[3] = {stdout_, stderr_, readAll(path("part.txt"))};
    if (connections == std::string("1")) {
      std::copy(std::begin(run), std::end(run), std::begin(oneConnection));
    } else {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(run[i], oneConnection[i]) << i;
    }
  }
}

TEST_F(EndToEndTest, ObeyingRobotsTxtNeverAsksForADisallowedPage) {
  // Profiles of the ids that end in 7 and listings of those that end in 3.
  const std::string robots = path("robots.txt");
  std::ofstream(robots) << "User-agent: *\nDisallow: /\n\n"
                           "User-agent: mirelt\nDisallow: /user.jsp?id=*7$\nDisallow: /friends.jsp?id=*3&\n";
  auto site = startSite({"--robots", robots, "--request-log", path("requests.log")});
  const std::string start = std::to_string(site->startMember());
  ASSERT_TRUE(start.back() != '7' && start.back() != '3') << start;
  // Under the default QUORVALE_ON_FAILURE=stop: a page robots.txt refuses
  // is no failed read, and changes nothing of the exit status.
  EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "80", "-write", path("obeyed.txt")}, true, "",
                  {{"QUORVALE_ROBOTS", "obey"}, {"QUORVALE_CONNECTIONS", "4"}}),
            0)
      << stderr_;
  const std::vector<std::string> targets = loggedTargets(readAll(path("requests.log")));
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), "/robots.txt");
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "/robots.txt"), 1);
  const std::regex disallowed("/user\\.jsp\\?id=-?[0-9]*7|/friends\\.jsp\\?id=-?[0-9]*3&.*");
  size_t profiles = 0;
  for (const std::string& target : targets) {
    EXPECT_FALSE(std::regex_match(target, disallowed)) << target;
    if (target.starts_with("/user.jsp")) ++profiles;
  }
  EXPECT_GT(profiles, 20u);
  // Each person passed over has its line, naming the rule, and the crawl
  // file keeps them to be visited.
  FriendNetwork obeyed;
  ASSERT_TRUE(readDataFile(obeyed, path("obeyed.txt"), systemFileSystem()).ok());
  const std::regex line("quorvale: passed over person (-?[0-9]+): " + site->url() +
                        "/(user|friends)\\.jsp\\?id=-?[0-9]+(&start=0)?: disallowed by the site's robots\\.txt "
                        "\\(Disallow: /(user\\.jsp\\?id=\\*7\\$|friends\\.jsp\\?id=\\*3&)\\)");
  size_t passedOver = 0;
  std::stringstream errors(stderr_);
  for (std::string text; std::getline(errors, text);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    ++passedOver;
    const Person* person = obeyed.findPerson(std::stoi(match[1]));
    ASSERT_NE(person, nullptr) << text;
    EXPECT_TRUE(person->unprocessed()) << text;
  }
  EXPECT_GT(passedOver, 0u) << stderr_;
  EXPECT_EQ(stdout_.find("/robots.txt"), std::string::npos) << "the robots.txt request prints nothing";
  checkCrawl(path("obeyed.txt"), std::stoi(start), false);
}

TEST_F(EndToEndTest, RobotsTxtThatCannotBeReadStopsTheCrawlWithOneLine) {
  auto site = startSite({"--robots-status", "503", "--request-log", path("requests.log")});
  const std::string start = std::to_string(site->startMember());
  EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "10", "-write", path("none.txt")}, true, "",
                  {{"QUORVALE_ROBOTS", "obey"}}),
            1);
  EXPECT_EQ(stderr_, "quorvale: gather stopped: " + site->url() +
                         "/robots.txt: robots.txt could not be read (status 503), so no page of the site may be "
                         "fetched\n");
  EXPECT_EQ(loggedTargets(readAll(path("requests.log"))), std::vector<std::string>{"/robots.txt"});

  // Without a robots.txt (404) the crawl is the one that ignores it.
  auto plain = startSite();
  ASSERT_EQ(crawl(*plain, {"-start", start, "-gather", "10", "-write", path("ignored.txt")}), 0) << stderr_;
  const std::string ignored = stdout_;
  ASSERT_EQ(crawl(*plain, {"-start", start, "-gather", "10", "-write", path("obeyed.txt")}, true, "",
                  {{"QUORVALE_ROBOTS", "obey"}}),
            0)
      << stderr_;
  EXPECT_EQ(stdout_, std::regex_replace(ignored, std::regex("ignored\\.txt"), "obeyed.txt"));
  EXPECT_EQ(readAll(path("obeyed.txt")), readAll(path("ignored.txt")));
}

// A robots.txt that disallows the profiles of the ids that end in 7, and
// the targets that it disallows.
const char kSevensDisallowed[] = "User-agent: *\nDisallow: /user.jsp?id=*7$\n";
const std::regex kSevens("/user\\.jsp\\?id=-?[0-9]*7");

size_t countMatching(const std::vector<std::string>& targets, const std::regex& pattern) {
  return std::count_if(targets.begin(), targets.end(),
                       [&](const std::string& target) { return std::regex_match(target, pattern); });
}

TEST_F(EndToEndTest, RobotsTxtIsWhereItsRedirectsLead) {
  const std::string robots = path("robots.txt");
  std::ofstream(robots) << kSevensDisallowed;
  const struct {
    std::vector<std::string> options;
    bool obeyed;         // five redirects or fewer: the rules they lead to hold
    size_t robotsAsked;  // requests for robots.txt and its redirects
  } cases[] = {
      {{"--robots-redirect", "301", "--robots-hops", "5"}, true, 6},
      {{"--robots-redirect", "302", "--robots-hops", "5"}, true, 6},
      {{"--robots-redirect", "303", "--robots-hops", "5"}, true, 6},
      {{"--robots-redirect", "307", "--robots-hops", "5"}, true, 6},
      {{"--robots-redirect", "308", "--robots-hops", "5"}, true, 6},
      // A sixth is not followed: robots.txt counts as unavailable.
      {{"--robots-redirect", "301", "--robots-hops", "6"}, false, 6},
      {{"--robots-redirect", "308", "--robots-location", "/robots.txt"}, false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[1] + " " + c.options[2] + " " + c.options[3]);
    std::vector<std::string> options = {"--robots", robots, "--request-log", path("requests.log")};
    options.insert(options.end(), c.options.begin(), c.options.end());
    auto site = startSite(options);
    const std::string start = std::to_string(site->startMember());
    EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "60", "-write", path("crawl.txt")}, true, "",
                    {{"QUORVALE_ROBOTS", "obey"}}),
              0)
        << stderr_;
    const std::vector<std::string> targets = loggedTargets(readAll(path("requests.log")));
    EXPECT_EQ(countMatching(targets, std::regex("/robots\\.txt.*")), c.robotsAsked);
    if (c.obeyed) {
      EXPECT_EQ(countMatching(targets, kSevens), 0u);
      EXPECT_NE(stderr_.find("quorvale: passed over person "), std::string::npos) << stderr_;
    } else {
      EXPECT_GT(countMatching(targets, kSevens), 0u) << "no rules";
      EXPECT_EQ(stderr_, "");
    }
  }
}

TEST_F(EndToEndTest, EveryOriginKeepsToItsOwnRobotsTxt) {
  const std::string listingsOf3 = path("central.txt"), nothing = path("nothing.txt");
  std::ofstream(listingsOf3) << "User-agent: *\nDisallow: /friends.jsp?id=*3&\n";
  std::ofstream(nothing) << "User-agent: *\nDisallow: /\n";
  auto probe = startSite();
  const int32_t startId = probe->startMember();
  const std::vector<int32_t> order = crawlOrder(served_, startId);
  probe.reset();
  // A member early in the crawl, not suspended, whose id ends in neither 3
  // nor 7, is sent on to another site, which allows no page.
  size_t moved = 3;
  while (served_.at(order[moved]).suspended || std::abs(order[moved]) % 10 == 3) ++moved;
  const std::string movedId = std::to_string(order[moved]);
  auto central = startSite({"--robots", listingsOf3, "--request-log", path("central.log")});
  auto other = startSite({"--robots", nothing, "--request-log", path("other.log")});
  auto site = startSite({"--robots-redirect", "301", "--robots-location", central->url() + "/robots.txt",
                         "--offsite-id", movedId, "--offsite-url", other->url() + "/user.jsp?id=" + movedId,
                         "--request-log", path("site.log")});
  EXPECT_EQ(crawl(*site, {"-start", std::to_string(startId), "-gather", "40", "-write", path("crawl.txt")}, true, "",
                  {{"QUORVALE_ROBOTS", "obey"}, {"QUORVALE_CONNECTIONS", "4"}}),
            0)
      << stderr_;
  EXPECT_EQ(loggedTargets(readAll(path("central.log"))), std::vector<std::string>{"/robots.txt"});
  EXPECT_EQ(loggedTargets(readAll(path("other.log"))), std::vector<std::string>{"/robots.txt"});
  const std::vector<std::string> targets = loggedTargets(readAll(path("site.log")));
  EXPECT_EQ(countMatching(targets, std::regex("/friends\\.jsp\\?id=-?[0-9]*3&.*")), 0u);
  EXPECT_GT(countMatching(targets, std::regex("/friends\\.jsp.*")), 20u);
  EXPECT_NE(stderr_.find("quorvale: passed over person " + movedId + ": " + site->url() + "/user.jsp?id=" + movedId +
                         ": redirected to " + other->url() + "/user.jsp?id=" + movedId +
                         ", disallowed by the robots.txt of " + other->url() + " (Disallow: /)\n"),
            std::string::npos)
      << stderr_;
  FriendNetwork crawled;
  ASSERT_TRUE(readDataFile(crawled, path("crawl.txt"), systemFileSystem()).ok());
  ASSERT_NE(crawled.findPerson(order[moved]), nullptr);
  EXPECT_TRUE(crawled.findPerson(order[moved])->unprocessed());
}

TEST_F(EndToEndTest, OnlyTheFirst500KiBOfAHugeRobotsTxtAreRead) {
  // 70 MiB, whose "Disallow: /" stands past the first 600 KiB.
  const std::string robots = path("huge-robots.txt");
  {
    std::ofstream file(robots, std::ios::binary);
    file << kSevensDisallowed;
    const std::string filler(1023, '#');
    for (int i = 0; i < 600; ++i) file << filler << '\n';
    file << "Disallow: /\n";
    for (int i = 0; i < 70 * 1024 - 601; ++i) file << filler << '\n';
  }
  auto site = startSite({"--robots", robots, "--request-log", path("requests.log")});
  const std::string start = std::to_string(site->startMember());
  EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "40", "-write", path("crawl.txt")}, true, "",
                  {{"QUORVALE_ROBOTS", "obey"}}),
            0)
      << stderr_;
  const std::vector<std::string> targets = loggedTargets(readAll(path("requests.log")));
  EXPECT_EQ(countMatching(targets, kSevens), 0u);
  EXPECT_GT(countMatching(targets, std::regex("/user\\.jsp.*")), 20u);
  checkCrawl(path("crawl.txt"), std::stoi(start), false);
}

TEST_F(EndToEndTest, ASlowRobotsTxtIsWaitedForOrEndsTheGatherAtItsTimeOut) {
  const std::string robots = path("robots.txt");
  std::ofstream(robots) << kSevensDisallowed;
  auto slow = startSite({"--robots", robots, "--robots-stall-ms", "400", "--request-log", path("slow.log")});
  const std::string start = std::to_string(slow->startMember());
  EXPECT_EQ(crawl(*slow, {"-start", start, "-gather", "20", "-write", path("crawl.txt")}, true, "",
                  {{"QUORVALE_ROBOTS", "obey"}, {"QUORVALE_CONNECTIONS", "4"}}),
            0)
      << stderr_;
  // No page is asked for before robots.txt has come whole: each request
  // arrives after the site has sent its last part.
  std::stringstream log(readAll(path("slow.log")));
  std::vector<std::pair<long, std::string>> arrivals;
  for (long ms; log >> ms;) {
    std::string method, target;
    log >> method >> target;
    arrivals.emplace_back(ms, target);
  }
  ASSERT_GT(arrivals.size(), 20u);
  EXPECT_EQ(arrivals.front().second, "/robots.txt");
  for (size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i].first, arrivals.front().first + 400 - 1) << arrivals[i].second;
  }
  std::vector<std::string> targets;
  for (const auto& [ms, target] : arrivals) targets.push_back(target);
  EXPECT_EQ(countMatching(targets, kSevens), 0u);

  // One that never comes whole is a robots.txt that cannot be read.
  auto stalled = startSite({"--robots", robots, "--robots-stall-ms", "60000", "--request-log", path("stalled.log")});
  EXPECT_EQ(crawl(*stalled, {"-start", start, "-gather", "20", "-write", path("none.txt")}, true, "",
                  {{"QUORVALE_ROBOTS", "obey"}, {"QUORVALE_TIMEOUT", "1"}}),
            1);
  EXPECT_EQ(stderr_,
            "quorvale: gather stopped: " + stalled->url() +
                "/robots.txt: robots.txt could not be read (status -905, time-out after 1 seconds), so no page "
                "of the site may be fetched\n");
  EXPECT_EQ(loggedTargets(readAll(path("stalled.log"))), std::vector<std::string>{"/robots.txt"});
}

TEST_F(EndToEndTest, RandomFaultsLoseNothing) {
  for (const char* fault : {"--error-rate", "--drop-rate"}) {
    SCOPED_TRACE(fault);
    auto site = startSite({fault, "0.05"});
    const std::string start = std::to_string(site->startMember());
    std::string file = path(std::string(fault + 2) + ".txt");
    int status = crawl(*site, {"-start", start, "-gather", "-1", "-write", file});
    // Each stop saves a consistent crawl that the next run goes on from.
    for (int attempt = 0; status == 1 && attempt < 300; ++attempt) {
      checkCrawl(file, site->startMember(), false);
      status = crawl(*site, {"-read", file, "-gather", "-1", "-write", file});
    }
    ASSERT_EQ(status, 0) << stderr_;
    checkCrawl(file, site->startMember(), true);
  }
}

TEST_F(EndToEndTest, PagesThatNeverEndStopTheCrawlCleanly) {
  auto probe = startSite();
  const int32_t startId = probe->startMember();
  const std::string start = std::to_string(startId);
  const std::string friendId = std::to_string(served_.at(startId).friends.at(0));
  auto elsewhere = startSite();  // another origin, which the cookies must not reach
  struct Case {
    std::vector<std::string> fault;
    std::string reason;
  } cases[] = {
      {{"--stall-id", friendId, "--stall-ms", "5000"}, "time-out after 1 seconds"},
      {{"--loop-id", friendId}, "too many redirects"},
      {{"--offsite-id", friendId, "--offsite-url", elsewhere->url() + "/user.jsp?id=" + friendId},
       "the page shows no member name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault[0]);
    auto site = startSite(c.fault);
    EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "-1", "-write", path("crawl.txt")}, true, "",
                    {{"QUORVALE_TIMEOUT", "1"}}),
              1);
    EXPECT_NE(stderr_.find("gather stopped at person " + friendId + ": "), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find(c.reason), std::string::npos) << stderr_;
    checkCrawl(path("crawl.txt"), startId, false);
  }
}

// Seconds on a clock that only goes forward.
double secondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST_F(EndToEndTest, CheckpointsSurviveAKillAtAnyMoment) {
  auto slow = startSite({"--delay-ms", "10"});  // a whole crawl takes some 7 s
  auto fast = startSite();
  const std::string start = std::to_string(slow->startMember());
  ASSERT_EQ(crawl(*fast, {"-start", start, "-gather", "-1", "-write", path("whole.txt")}), 0) << stderr_;
  const std::string whole = readAll(path("whole.txt"));
  // A visit is in the journal once applied, before the next visit prints
  // its lines: every visit seen on the output but the last is in the file.
  std::mt19937 random(1225);
  for (int run = 0; run < 4; ++run) {
    const double killAt = 1.5 + std::uniform_real_distribution<double>(0, 4)(random);
    SCOPED_TRACE(killAt);
    const std::string checkpoint = path("crawl.ckpt");
    for (const std::string& name : {checkpoint, checkpoint + ".journal"}) std::remove(name.c_str());
    int out = open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double started = secondsNow();
    pid_t pid = spawnProgram(QUORVALE_BINARY, {"-start", start, "-gather", "-1", "-write", path("never.txt")},
                             {{"QUORVALE_SITE", slow->url()},
                              {"QUORVALE_EMAIL", kEmail},
                              {"QUORVALE_PASSWORD", kPassword},
                              {"QUORVALE_CHECKPOINT", checkpoint}},
                             out, err);
    close(out);
    close(err);
    while (secondsNow() - started < killAt) usleep(10000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the crawl ended before the kill; make the site slower";
    ASSERT_FALSE(std::ifstream(path("never.txt")).good());

    checkCrawl(checkpoint, slow->startMember(), false);
    FriendNetwork saved;
    ASSERT_TRUE(readCheckpointFile(saved, checkpoint, systemFileSystem()).ok());
    // The visits whose friend lists the output shows, in the order seen.
    std::vector<int32_t> visitsSeen;
    std::istringstream output(readAll(path("out.txt")));
    for (std::string line; std::getline(output, line);) {
      int id = 0, count = 0;
      if (std::sscanf(line.c_str(), " Person %d: %d friend", &id, &count) == 2) visitsSeen.push_back(id);
    }
    if (!visitsSeen.empty()) visitsSeen.pop_back();
    for (int32_t id : visitsSeen) {
      const Person* person = saved.findPerson(id);
      ASSERT_NE(person, nullptr) << id;
      const auto friends = saved.friends(*person);
      EXPECT_EQ(std::vector<int32_t>(friends.begin(), friends.end()), served_.at(id).friends)
          << "visit of " << id << " is missing";
    }
    EXPECT_FALSE(visitsSeen.empty());
    EXPECT_EQ(readAll(path("err.txt")), "");

    // The checkpoint is the uninterrupted crawl at the visit it kept. A
    // visit gives the person its friends, its suspension, or at least its
    // name (a listing with no friend leaves only that).
    int32_t kept = 0;
    for (const Person& person : saved.people()) kept += !person.unprocessed() || person.detailsKnown();
    ASSERT_EQ(crawl(*fast, {"-start", start, "-gather", std::to_string(kept), "-write", path("part.txt")}), 0);
    ASSERT_EQ(crawl(*fast, {"-read", checkpoint, "-write", path("read.txt")}), 0) << stderr_;
    EXPECT_EQ(readAll(path("read.txt")), readAll(path("part.txt")));
    // Resumed, checkpointed again on the same journal, it gives the
    // uninterrupted crawl's file.
    ASSERT_EQ(crawl(*fast, {"-read", checkpoint, "-gather", "-1", "-write", path("full.txt")}, true, "",
                    {{"QUORVALE_CHECKPOINT", checkpoint}}),
              0)
        << stderr_;
    EXPECT_EQ(readAll(path("full.txt")), whole);
    EXPECT_EQ(readAll(checkpoint), whole);
  }
}

// One crawl, one owner: while a checkpointed crawl runs, no second run may
// write its checkpoint or its outputs, and the first ends whole.
TEST_F(EndToEndTest, ASecondRunIsRefusedTheFilesThatARunningCrawlWrites) {
  auto slow = startSite({"--delay-ms", "5"});
  const std::string start = std::to_string(slow->startMember());
  const std::string checkpoint = path("crawl.ckpt"), written = path("crawl.txt");
  std::map<std::string, std::string> environment = {{"QUORVALE_SITE", slow->url()},
                                                    {"QUORVALE_EMAIL", kEmail},
                                                    {"QUORVALE_PASSWORD", kPassword},
                                                    {"QUORVALE_CHECKPOINT", checkpoint}};
  ChildProcess first(QUORVALE_BINARY, {"-start", start, "-gather", "-1", "-write", written}, environment);
  for (std::string line; (line = first.readLine()).find("(3 done,") == std::string::npos;) {
    ASSERT_NE(line, "") << "the first crawl ended before the second run";
  }
  const std::string inUse = "is in use by another run of quorvale (process ";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool checkpointed;
    std::string error;  // what the one line of the refusal holds
  } cases[] = {
      {"the same resume",
       {"-read", checkpoint, "-gather", "800", "-write", path("other.txt")},
       true,
       "quorvale: QUORVALE_CHECKPOINT: '"},
      {"the same -write", {"-start", start, "-gather", "5", "-write", written}, false, "quorvale: -write: '"},
      {"an export over it", {"-read", checkpoint, "-neato", written, "2"}, false, "quorvale: -neato: '"},
      {"another crawl, the same checkpoint",
       {"-start", "1", "-gather", "5", "-write", path("other.txt")},
       true,
       "quorvale: QUORVALE_CHECKPOINT: '" + checkpoint + "' holds a crawl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> second;
    if (c.checkpointed) second["QUORVALE_CHECKPOINT"] = checkpoint;
    EXPECT_EQ(crawl(*slow, c.arguments, true, "", second), 2);
    EXPECT_EQ(stdout_, "");
    EXPECT_EQ(stderr_.rfind(c.error, 0), 0u) << stderr_;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    if (c.error.ends_with("'")) {
      EXPECT_NE(stderr_.find(inUse), std::string::npos) << stderr_;
    }
    EXPECT_FALSE(std::ifstream(path("other.txt")).good());
  }
  std::string output;
  for (std::string line; !(line = first.readLine()).empty();) output += line + "\n";
  EXPECT_EQ(first.wait(), 0) << first.restOfErrors();
  EXPECT_NE(output.find("writing file '" + written + "'... success."), std::string::npos) << output;
  checkCrawl(written, slow->startMember(), true);
  EXPECT_EQ(readAll(checkpoint), readAll(written));
}

// After a kill, the first command of a crawl run again would start the
// checkpoint afresh: it is refused, and the resume it names goes on.
TEST_F(EndToEndTest, TheFirstCommandAgainAfterAKillLeavesTheCheckpointToItsResume) {
  auto slow = startSite({"--delay-ms", "5"});
  const std::string start = std::to_string(slow->startMember());
  const std::string checkpoint = path("crawl.ckpt");
  const std::vector<std::string> firstCommand = {"-start", start, "-gather", "-1", "-write", path("crawl.txt")};
  const std::map<std::string, std::string> checkpointed = {{"QUORVALE_CHECKPOINT", checkpoint}};
  {
    std::map<std::string, std::string> environment = {{"QUORVALE_SITE", slow->url()},
                                                      {"QUORVALE_EMAIL", kEmail},
                                                      {"QUORVALE_PASSWORD", kPassword},
                                                      {"QUORVALE_CHECKPOINT", checkpoint}};
    ChildProcess crash(QUORVALE_BINARY, firstCommand, environment);
    for (std::string line; (line = crash.readLine()).find("(20 done,") == std::string::npos;) {
      ASSERT_NE(line, "") << "the crawl ended before the kill";
    }
    crash.signal(SIGKILL);
    ASSERT_EQ(crash.wait(), 128 + SIGKILL);
  }
  std::map<std::string, std::string> before;
  for (const std::string& name : {checkpoint, checkpoint + ".journal"}) before[name] = readAll(name);
  ASSERT_NE(before[checkpoint + ".journal"], "");

  EXPECT_EQ(crawl(*slow, firstCommand, true, "", checkpointed), 2);
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(stderr_, "quorvale: QUORVALE_CHECKPOINT: '" + checkpoint +
                         "' holds a crawl, which this command line would replace: resume it with -read " + checkpoint +
                         " before the first -gather, or remove the file and its journal to start afresh\n");
  for (const auto& [name, contents] : before) EXPECT_EQ(readAll(name), contents) << name;

  ASSERT_EQ(crawl(*slow, {"-read", checkpoint, "-gather", "-1", "-write", path("crawl.txt")}, true, "", checkpointed),
            0)
      << stderr_;
  checkCrawl(path("crawl.txt"), slow->startMember(), true);
}

TEST_F(EndToEndTest, CheckpointThatCannotBeSavedLetsTheCrawlGoOn) {
  auto site = startSite();
  const std::string start = std::to_string(site->startMember());
  ASSERT_EQ(crawl(*site, {"-start", start, "-gather", "-1", "-write", path("plain.txt")}), 0) << stderr_;
  const std::string plainOutput = stdout_;
  // A device that is always full: the checkpoint is written in place, and
  // every save of it fails.
  for (const char* place : {"/dev/full"}) {
    SCOPED_TRACE(place);
    EXPECT_EQ(crawl(*site, {"-start", start, "-gather", "-1", "-write", path("plain.txt")}, true, "",
                    {{"QUORVALE_CHECKPOINT", place}, {"QUORVALE_CHECKPOINT_SECONDS", "1"}}),
              1);
    EXPECT_EQ(stdout_, plainOutput);
    // The file named is the checkpoint, or the new version of it beside it.
    EXPECT_EQ(stderr_.rfind(std::string("quorvale: checkpoint not saved, the crawl goes on: ") + place, 0), 0u)
        << stderr_;
    checkCrawl(path("plain.txt"), site->startMember(), true);
  }
}

TEST_F(EndToEndTest, CtrlCDuringACheckpointedCrawlLeavesTheWholeNetworkInTheCheckpoint) {
  auto slow = startSite({"--delay-ms", "5"});
  const std::string start = std::to_string(slow->startMember());
  const std::string checkpoint = path("crawl.ckpt");
  // Late enough that the journal has outgrown its file a few times.
  EXPECT_EQ(crawl(*slow, {"-start", start, "-gather", "-1", "-write", path("part.txt")}, true, "(60 done,",
                  {{"QUORVALE_CHECKPOINT", checkpoint}, {"QUORVALE_CONNECTIONS", "8"}}),
            130);
  EXPECT_EQ(stderr_.find("checkpoint"), std::string::npos) << stderr_;
  EXPECT_EQ(readAll(checkpoint), readAll(path("part.txt")));
  FileTie tie;
  ASSERT_TRUE(tieOfFile(systemFileSystem(), checkpoint, &tie).ok());
  EXPECT_EQ(readAll(checkpoint + ".journal"), journalHeader(tie)) << "the file holds every visit";
  for (const std::string& name : folder_.names()) EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
}

// Where runOnTerminal sends standard output.
enum class Output { kFile, kTerminal, kPipe };

// Runs quorvale with standard error on a pseudo-terminal, and standard output
// on outputFile, on the terminal too, or into a pipe whose text goes to
// *piped; returns what the terminal showed.
std::string runOnTerminal(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment,
                          Output output, const std::string& outputFile, int* exitStatus, std::string* piped = nullptr) {
  int master = -1, terminal = -1;
  EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  int ends[2] = {-1, -1};
  int out = -1;
  switch (output) {
    case Output::kFile:
      out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Output::kTerminal:
      out = dup(terminal);
      break;
    case Output::kPipe:
      EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
      out = dup(ends[1]);
      close(ends[1]);
      break;
  }
  pid_t pid = spawnProgram(QUORVALE_BINARY, arguments, environment, out, terminal);
  close(out);
  close(terminal);
  // The pipe is drained beside the terminal, so that neither fills up.
  std::thread drain;
  if (output == Output::kPipe) {
    drain = std::thread([reader = ends[0], piped] {
      char buffer[4096];
      for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
        piped->append(buffer, static_cast<size_t>(got));
      close(reader);
    });
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(got));
  close(master);
  if (drain.joinable()) drain.join();
  int status = 0;
  waitpid(pid, &status, 0);
  *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

TEST_F(EndToEndTest, ProgressLineOnlyOnATerminalAndOutputUnchanged) {
  auto site = startSite({"--delay-ms", "1"});
  const std::string start = std::to_string(site->startMember());
  const std::vector<std::string> arguments = {"-start", start, "-gather", "200", "-write", path("crawl.txt")};
  ASSERT_EQ(crawl(*site, arguments), 0) << stderr_;
  EXPECT_EQ(stderr_, "") << "no line when standard error is a file";
  const std::string plainOutput = stdout_;

  std::map<std::string, std::string> environment = {
      {"QUORVALE_SITE", site->url()}, {"QUORVALE_EMAIL", kEmail}, {"QUORVALE_PASSWORD", kPassword}};
  struct Case {
    const char* name;
    std::string progress;  // QUORVALE_PROGRESS, or "" for unset
    Output output;
    bool drawn;
  } cases[] = {
      {"output to a file", "", Output::kFile, true},
      {"turned off", "0", Output::kFile, false},
      {"output on the terminal too", "", Output::kTerminal, false},
      {"output into a pipe, as to tee", "", Output::kPipe, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> variables = environment;
    if (!c.progress.empty()) variables["QUORVALE_PROGRESS"] = c.progress;
    int status = -1;
    std::string piped;
    const std::string shown = runOnTerminal(arguments, variables, c.output, path("out.txt"), &status, &piped);
    EXPECT_EQ(status, 0);
    if (c.output == Output::kPipe) {
      EXPECT_EQ(shown, "");
      EXPECT_EQ(piped, plainOutput);
      continue;
    }
    if (c.output == Output::kTerminal) {
      EXPECT_EQ(shown.find("\033[K"), std::string::npos);
      EXPECT_NE(shown.find("gathering information on 200 people"), std::string::npos);
      continue;
    }
    EXPECT_EQ(readAll(path("out.txt")), plainOutput);
    if (!c.drawn) {
      EXPECT_EQ(shown, "");
      continue;
    }
    // Drawn first when the first page has been read, before any visit ends.
    EXPECT_EQ(shown.find("\r0 visits, 200 left | 1 person | hop 0 | "), 0u) << shown.substr(0, 300);
    EXPECT_NE(shown.find(" pages/s | 0 failed, 0 retried | "), std::string::npos);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "cleared when the gather returns";
    // About 0.4 s of crawling: a handful of draws, not one per page.
    size_t draws = 0;
    for (size_t at = shown.find("\033[K"); at != std::string::npos; at = shown.find("\033[K", at + 1)) ++draws;
    EXPECT_LT(draws, 200u);
  }
}

TEST_F(EndToEndTest, ProgressLineSaysWhatARetryWaitsForAndCountsDown) {
  // The start member's profile always fails, and the site asks for 3 seconds
  // before it is asked again.
  auto probe = startSite();
  const std::string start = std::to_string(probe->startMember());
  auto site = startSite({"--fail-id", start, "--retry-after", "3"});
  ASSERT_EQ(std::to_string(site->startMember()), start);
  std::map<std::string, std::string> variables = {{"QUORVALE_SITE", site->url()},
                                                  {"QUORVALE_EMAIL", kEmail},
                                                  {"QUORVALE_PASSWORD", kPassword},
                                                  {"QUORVALE_RETRIES", "1"}};
  int status = -1;
  const std::string shown = runOnTerminal({"-start", start, "-gather", "1", "-write", path("crawl.txt")}, variables,
                                          Output::kFile, path("out.txt"), &status);
  EXPECT_EQ(status, 1) << shown;
  const std::string waiting = ": retry of /user.jsp?id=" + start + " | 0 visits, 1 left | 1 person | ";
  // Drawn when the wait begins, and again at least once a second while it
  // lasts: the reports come at its start and after at most one second and
  // two, each at least a tenth of a second after the one before.
  EXPECT_EQ(shown.find("\rwaiting 3 s" + waiting), 0u) << shown;
  size_t draws = 0;
  for (size_t at = shown.find(waiting); at != std::string::npos; at = shown.find(waiting, at + 1)) ++draws;
  EXPECT_GE(draws, 2u) << shown;
  EXPECT_NE(shown.find("quorvale: gather stopped at person " + start + ": "), std::string::npos) << shown;
}

// Waits up to the seconds for the process to end; its exit status as a shell
// gives it (128 + the signal that killed it), or -1 when it was still running
// (it is then killed).
int waitForExit(pid_t pid, double seconds) {
  const double deadline = secondsNow() + seconds;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (secondsNow() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
}

// Waits up to 30 seconds for the process to hold the file open.
bool waitUntilOpen(pid_t pid, const std::string& path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return false;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const double deadline = secondsNow() + 30; secondsNow() < deadline; usleep(2000)) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      struct stat open;
      if (stat(entry.path().c_str(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) {
        return true;
      }
    }
  }
  return false;
}

// Reads what is readable on fd, waiting up to 30 seconds for it: at most
// size bytes, or to the end when size is 0. Stops early at a time-out.
std::string readFromFifo(int fd, size_t size = 0) {
  std::string text;
  char buffer[65536];
  const double deadline = secondsNow() + 30;
  while (size == 0 || text.size() < size) {
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, 100) == 0) {
      if (secondsNow() > deadline) break;
      continue;
    }
    size_t want = size == 0 ? sizeof buffer : std::min(sizeof buffer, size - text.size());
    ssize_t got = read(fd, buffer, want);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// Opens a new FIFO for reading without waiting for a writer. A poll on it
// then waits until a writer has written.
int makeFifoReader(const std::string& path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// A data file of count people, all visited, each with two friends, whose
// ids are far beyond the site's; its size is about 50 bytes a person.
void writeBigNetwork(const std::string& path, int32_t count) {
  constexpr int32_t kFirstId = 2000000000;
  std::ofstream out(path);
  out << count << " people\n";
  for (int32_t i = 0; i < count; ++i) {
    out << "id " << kFirstId + i << "\ntype 0\nMember " << i << "\nTown " << i % 97 << "\n"
        << (i == 0 ? 0 : 1) << "\n2:  " << kFirstId + (i + 1) % count << " " << kFirstId + (i + 2) % count << "\n";
  }
}

// Kills and reaps the process unless it has been waited for: a test that
// stops early leaves no process behind.
class Reaper {
 public:
  explicit Reaper(pid_t pid) : pid_(pid) {}
  ~Reaper() {
    if (pid_ > 0) waitForExit(pid_, 0);
  }
  // The exit status, as waitForExit gives it.
  int wait(double seconds) { return waitForExit(std::exchange(pid_, 0), seconds); }

 private:
  pid_t pid_;
};

// A run of quorvale alone, no site needed, its output in out.txt and
// err.txt of the folder.
pid_t startQuorvale(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {}) {
  int out = open((folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open((folder + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = spawnProgram(QUORVALE_BINARY, arguments, environment, out, err);
  close(out);
  close(err);
  return pid;
}

TEST_F(EndToEndTest, CtrlCDuringAReadFromAFifoEndsTheRunAtOnce) {
  const std::string stats1 = "stats: There are 1 people.\n       There are details known for 0 of them.\n";
  for (bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer that stopped half-way" : "nobody writes");
    const std::string fifo = path(writer ? "half.fifo" : "silent.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = startQuorvale(folder_.path(), {"-start", "5", "-read", fifo, "-write", path("never.txt")});
    Reaper reaper(pid);
    ASSERT_TRUE(waitUntilOpen(pid, fifo)) << "the read waits for a writer out of reach of Ctrl-C";
    int in = -1;
    if (writer) {
      in = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      const std::string half = "2 people\nid 7\ntype 0\nSomeone\nSomewhere\n1\n";
      ASSERT_EQ(write(in, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    }
    kill(pid, SIGINT);
    EXPECT_EQ(reaper.wait(10), 130);
    if (in >= 0) close(in);
    EXPECT_EQ(readAll(path("out.txt")), "starting with person 5\nreading file '" + fifo + "'... failed.\n" + stats1);
    EXPECT_EQ(readAll(path("err.txt")), "quorvale: reading '" + fifo +
                                            "' interrupted; nothing of it was loaded, and the options after it "
                                            "were not run\n");
    EXPECT_FALSE(std::ifstream(path("never.txt")).good());
  }
}

TEST_F(EndToEndTest, CtrlCDuringABigSaveLetsItEndAndRunsNothingAfter) {
  const std::string big = path("big.txt");
  writeBigNetwork(big, 30000);
  struct Case {
    std::vector<std::string> option;  // the target goes after the option's name
    std::string said;                 // on standard output once it has saved
  } cases[] = {
      {{"-write"}, "writing file '%'... success.\n"},
      {{"-neato", "1"}, "writing file ... success.\n"},
      {{"-graphml", "1"}, "writing GraphML file '%'... success.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option[0]);
    // What the save gives when nobody interrupts it.
    const std::string reference = path("reference" + c.option[0]);
    std::vector<std::string> arguments = {"-read", big, c.option[0], reference};
    arguments.insert(arguments.end(), c.option.begin() + 1, c.option.end());
    ASSERT_EQ(waitForExit(startQuorvale(folder_.path(), arguments), 60), 0) << readAll(path("err.txt"));
    const std::string whole = readAll(reference);
    ASSERT_GT(whole.size(), 1000000u) << "more than a pipe holds, so that the save waits for the reader";

    // The same save into a FIFO that the test reads: it waits on the reader,
    // so the Ctrl-C comes while it is under way.
    const std::string fifo = path("target" + c.option[0] + ".fifo");
    int in = makeFifoReader(fifo);
    ASSERT_GE(in, 0);
    arguments[3] = fifo;
    arguments.insert(arguments.end(), {"-write", path("never.txt")});
    pid_t pid = startQuorvale(folder_.path(), arguments);
    Reaper reaper(pid);
    std::string saved = readFromFifo(in, 1);
    ASSERT_EQ(saved.size(), 1u) << "the save never began";
    kill(pid, SIGINT);
    saved += readFromFifo(in);
    close(in);
    EXPECT_EQ(reaper.wait(30), 130);
    EXPECT_TRUE(saved == whole) << "saved " << saved.size() << " of " << whole.size() << " bytes";
    std::string said = c.said;
    if (size_t at = said.find('%'); at != std::string::npos) said.replace(at, 1, fifo);
    const std::string out = readAll(path("out.txt"));
    ASSERT_GE(out.size(), said.size());
    EXPECT_EQ(out.substr(out.size() - said.size()), said);
    EXPECT_EQ(readAll(path("err.txt")), "quorvale: interrupted; the options from -write on were not run\n");
    EXPECT_FALSE(std::ifstream(path("never.txt")).good());
  }
}

TEST_F(EndToEndTest, CtrlCAfterTheLastFetchOfAGatherLetsTheRestRunWithoutCrawling) {
  auto site = startSite();
  const std::string start = std::to_string(site->startMember());
  // The network read first makes the closing checkpoint larger than a pipe
  // holds, so that it waits for the test; checkpoints come only at the end.
  const std::string big = path("big.txt");
  writeBigNetwork(big, 30000);
  const std::string fifo = path("checkpoint.fifo");
  int in = makeFifoReader(fifo);
  ASSERT_GE(in, 0);
  const std::string first = path("first.txt"), second = path("second.txt");
  pid_t pid = startQuorvale(folder_.path(),
                            {"-read", big, "-start", start, "-gather", "5", "-write", first, "-read", first, "-gather",
                             "5", "-write", second},
                            {{"QUORVALE_SITE", site->url()},
                             {"QUORVALE_EMAIL", kEmail},
                             {"QUORVALE_PASSWORD", kPassword},
                             {"QUORVALE_CHECKPOINT", fifo},
                             {"QUORVALE_CHECKPOINT_SECONDS", "3600"}});
  Reaper reaper(pid);
  std::string checkpoint = readFromFifo(in, 1);
  ASSERT_EQ(checkpoint.size(), 1u) << "no checkpoint";
  kill(pid, SIGINT);
  checkpoint += readFromFifo(in);
  close(in);
  EXPECT_EQ(reaper.wait(30), 130);

  const std::string out = readAll(path("out.txt"));
  EXPECT_NE(out.find("(4 done, 1 left)\n"), std::string::npos) << "five visits";
  EXPECT_EQ(out.find("gathering information on 5 people"), out.rfind("gathering information on 5 people"))
      << "the second -gather ran";
  EXPECT_NE(out.find("writing file '" + first + "'... success.\n"), std::string::npos);
  EXPECT_NE(out.find("writing file '" + second + "'... success.\n"), std::string::npos);
  EXPECT_EQ(readAll(path("err.txt")),
            "quorvale: interrupted as the -gather ended; what it gathered is kept, and the "
            "rest of the command line reads and crawls no further\n"
            "quorvale: -read '" +
                first +
                "' does nothing: the crawl was interrupted\n"
                "quorvale: -gather '5' does nothing: the crawl was interrupted\n");
  // The checkpoint under way was saved whole, and so were both files.
  EXPECT_EQ(checkpoint, readAll(first));
  EXPECT_EQ(readAll(first), readAll(second));
  FriendNetwork saved;
  ASSERT_TRUE(readDataFile(saved, first, systemFileSystem()).ok());
  const auto startFriends = saved.friends(*saved.findPerson(site->startMember()));
  EXPECT_EQ(std::vector<int32_t>(startFriends.begin(), startFriends.end()), served_.at(site->startMember()).friends);
}

// The crawls of the case's command line at one connection and at each of
// kConnectionCounts, all against one site process started with the case's
// options: the same exit status, standard output, standard error, data file
// and DOT file. A site with --fixed-faults gives every request of a page
// the same answer, so that pages asked for again by a concurrent crawl
// meet what one connection met.
void EndToEndTest::expectSameCrawlAtEveryConnectionCount(const SameCrawl& c, int32_t start) {
  SCOPED_TRACE(c.label);
  auto site = startSite(c.siteOptions);
  std::vector<std::string> arguments = {"-start", std::to_string(start)};
  for (const std::string& count : c.gathers) {
    arguments.insert(arguments.end(), {"-gather", count});
    if (&count == &c.gathers.front())
      arguments.insert(arguments.end(), c.afterFirstGather.begin(), c.afterFirstGather.end());
  }
  arguments.insert(arguments.end(), {"-write", path("crawl.txt"), "-neato", path("crawl.dot"), "3"});
  auto run = [&](const char* connections) {
    std::map<std::string, std::string> environment = c.environment;
    environment["QUORVALE_CONNECTIONS"] = connections;
    const int status = crawl(*site, arguments, true, "", environment);
    return std::vector<std::string>{std::to_string(status), stdout_, stderr_, readAll(path("crawl.txt")),
                                    readAll(path("crawl.dot"))};
  };
  const std::vector<std::string> one = run("1");
  EXPECT_EQ(one[0], std::to_string(c.exitStatus)) << one[2];
  if (c.exitStatus == 0 && c.gathers == std::vector<std::string>{"-1"}) checkCrawl(path("crawl.txt"), start, true);
  const char* shown[] = {"exit status", "standard output", "standard error", "data file", "DOT file"};
  for (const char* connections : kConnectionCounts) {
    SCOPED_TRACE(std::string(connections) + " connections");
    const std::vector<std::string> more = run(connections);
    for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(more[i], one[i]) << shown[i];
  }
}

TEST_F(EndToEndTest, EveryConnectionCountGivesTheBytesOfOne) {
  const int32_t start = startSite()->startMember();
  const SameCrawl cases[] = {
      {"whole crawl, answers out of order", {"--delay-max-ms", "6"}, {}, {"-1"}, 0},
      {"budgets", {"--delay-max-ms", "6"}, {}, {"7", "30", "0", "41"}, 0},
  };
  for (const SameCrawl& c : cases) expectSameCrawlAtEveryConnectionCount(c, start);
}

TEST_F(EndToEndTest, EveryConnectionCountGivesTheBytesOfOneUnderFaults) {
  // The member that one case's site never answers: one in the middle of
  // the crawl.
  const int32_t start = startSite()->startMember();
  std::vector<int32_t> order;
  for (const auto& [id, hops] : breadthFirst(served_, start).hops) {
    if (hops == 2 && !served_.at(id).suspended) order.push_back(id);
  }
  ASSERT_FALSE(order.empty());
  const std::string failing = std::to_string(order[order.size() / 2]);
  // Another origin, whose robots.txt answers 503 at every request.
  auto elsewhere = startSite({"--robots-status", "503"});
  const std::vector<std::string> errors = {
      "--fixed-faults", "--error-rate", "0.04", "--retry-after", "0", "--delay-max-ms", "3"};
  const std::vector<std::string> drops = {"--fixed-faults", "--drop-rate", "0.02", "--delay-max-ms", "3"};
  const SameCrawl cases[] = {
      {"500s, retried, then skipped", errors, {{"QUORVALE_RETRIES", "2"}, {"QUORVALE_ON_FAILURE", "skip"}}, {"-1"}, 1},
      {"500s, a stop in each of three -gather options", errors, {{"QUORVALE_RETRIES", "1"}}, {"-1", "-1", "-1"}, 1},
      // What the first -gather kept for the next goes when the network or
      // the login changes between them.
      {"500s, a stop, then another start member and the login again",
       errors,
       {{"QUORVALE_RETRIES", "1"}},
       {"-1", "-1"},
       1,
       {"-start", std::to_string(order.front()), "-password", kPassword}},
      // Each retry of a dropped page waits a second or more: a part of the
      // crawl only.
      {"dropped connections, retried, then skipped",
       drops,
       {{"QUORVALE_RETRIES", "1"}, {"QUORVALE_ON_FAILURE", "skip"}},
       {"150"},
       1},
      {"dropped connections, a stop", drops, {}, {"-1"}, 1},
      {"retries used up",
       {"--fail-id", failing, "--retry-after", "0", "--delay-max-ms", "3"},
       {{"QUORVALE_RETRIES", "2"}},
       {"-1"},
       1},
      {"endless redirect", {"--loop-id", failing, "--delay-max-ms", "3"}, {{"QUORVALE_RETRIES", "2"}}, {"-1"}, 1},
      {"redirect to a page that fails, not retried",
       {"--offsite-id", failing, "--offsite-url", elsewhere->url() + "/robots.txt", "--delay-max-ms", "3"},
       {},
       {"-1"},
       1},
  };
  for (const SameCrawl& c : cases) expectSameCrawlAtEveryConnectionCount(c, start);
}

// One connection asks again for the redirect's target: the profile once,
// then the target three times. A profile asked for ahead at 2, 8 and 64
// connections must take the same path when its failure comes back to the
// visit: no second request for the profile, no second line of its 302.
TEST_F(EndToEndTest, RetryAfterARedirectTakesTheSamePathAtEveryConnectionCount) {
  const int32_t start = startSite()->startMember();
  const std::string redirected = std::to_string(served_.at(start).friends.at(0));
  // The redirect's target answers 503 at every request.
  auto elsewhere = startSite({"--robots-status", "503"});
  expectSameCrawlAtEveryConnectionCount(
      {"redirect to a page that fails, retried",
       {"--offsite-id", redirected, "--offsite-url", elsewhere->url() + "/robots.txt"},
       {{"QUORVALE_RETRIES", "2"}},
       {"-1"},
       1},
      start);
}

TEST_F(EndToEndTest, RetriesShowEveryAttemptAndEndAsTodayWhenUsedUp) {
  auto site = startSite({"--error-rate", "0.3", "--retry-after", "0"});
  const std::string start = std::to_string(site->startMember());
  ASSERT_EQ(crawl(*site, {"-start", start, "-gather", "-1", "-write", path("crawl.txt")}, true, "",
                  {{"QUORVALE_RETRIES", "20"}, {"QUORVALE_CONNECTIONS", "4"}}),
            0)
      << stderr_;
  EXPECT_NE(stdout_.find("status 500\n"), std::string::npos) << "each attempt prints its lines";
  checkCrawl(path("crawl.txt"), site->startMember(), true);

  // A member that always fails: one first try and two retries, then the
  // crawl stops at him as it does without retries.
  auto failing = startSite({"--fail-id", start, "--retry-after", "0"});
  EXPECT_EQ(crawl(*failing, {"-start", start, "-gather", "-1"}, true, "", {{"QUORVALE_RETRIES", "2"}}), 1);
  const std::string profile = "/user.jsp?id=" + start + "' ... status 500\n";
  size_t attempts = 0;
  for (size_t at = stdout_.find(profile); at != std::string::npos; at = stdout_.find(profile, at + 1)) ++attempts;
  EXPECT_EQ(attempts, 3u);
  EXPECT_NE(stderr_.find("quorvale: gather stopped at person " + start + ": "), std::string::npos) << stderr_;
}

}  // namespace
