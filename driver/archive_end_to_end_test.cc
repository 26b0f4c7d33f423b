// End-to-end: the web archive that a crawl writes with QUORVALE_WARC, read
// back by the program's own reader and checked apart from its writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive_files.h"
#include "archive/byte_source.h"
#include "archive/warc_reader.h"
#include "storage/file_system.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/warc_files.h"

namespace {

const char kEmail[] = "archivist@example.org";
const char kPassword[] = "keep it secret";

// A quorvale-site process on a free loopback port, stopped when destroyed.
class Site {
 public:
  explicit Site(std::vector<std::string> options) {
    options.insert(options.end(), {"--port", "0", "--email", kEmail, "--password", kPassword});
    process_.emplace(QUORVALE_SITE_BINARY, options);
    url_ = process_->readLine();
    const std::string start = process_->readLine();
    start_ = start.substr(start.find(": ") + 2);
  }
  ~Site() {
    process_->signal(SIGTERM);
    process_->wait();
  }
  const std::string& url() const { return url_; }
  const std::string& start() const { return start_; }

 private:
  std::optional<ChildProcess> process_;
  std::string url_, start_;
};

// Runs quorvale against site with the login, one retry, skipping what it
// cannot read, and the settings given; its exit status, and its standard
// output with the site's address written as SITE.
int crawl(const TempDir& dir, const Site& site, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& settings, std::string* output) {
  std::map<std::string, std::string> environment = {{"QUORVALE_SITE", site.url()},    {"QUORVALE_EMAIL", kEmail},
                                                    {"QUORVALE_PASSWORD", kPassword}, {"QUORVALE_ON_FAILURE", "skip"},
                                                    {"QUORVALE_RETRIES", "1"},        {"QUORVALE_PROGRESS", "0"}};
  for (const auto& [name, value] : settings) environment[name] = value;
  return runForOutput(QUORVALE_BINARY, arguments, environment, dir.file("out.txt"), site.url(), output);
}

// The records of a WARC file, read whole by the program's reader.
std::vector<WarcRecord> recordsOf(const std::string& path) {
  const std::string bytes = readWholeFile(path);
  MemoryBytes source(bytes);
  WarcReader reader(source);
  std::vector<WarcRecord> records;
  for (WarcRecord record; reader.next(&record);) records.push_back(record);
  EXPECT_TRUE(reader.status().ok()) << path << ": " << reader.status().message();
  return records;
}

std::string field(const WarcRecord& record, const char* name) {
  const std::string* value = record.field(name);
  return value != nullptr ? *value : "";
}

// Checks every record's fields, the link of each pair and both digests
// over the stored bytes; gives the sequence of type, target and payload
// digest.
std::vector<std::tuple<std::string, std::string, std::string>> checkedSequence(const std::string& path) {
  std::vector<std::tuple<std::string, std::string, std::string>> sequence;
  const std::vector<WarcRecord> records = recordsOf(path);
  EXPECT_GT(records.size(), 2u);
  if (records.empty()) return sequence;
  EXPECT_EQ(field(records[0], "WARC-Type"), "warcinfo");
  const std::string info = field(records[0], "WARC-Record-ID");
  EXPECT_EQ(records.size() % 2, 1u) << "requests and responses in pairs";
  for (size_t i = 1; i + 1 < records.size(); i += 2) {
    SCOPED_TRACE(i);
    const WarcRecord& request = records[i];
    const WarcRecord& response = records[i + 1];
    EXPECT_EQ(field(request, "WARC-Type"), "request");
    EXPECT_EQ(field(response, "WARC-Type"), "response");
    EXPECT_EQ(field(request, "Content-Type"), "application/http; msgtype=request");
    EXPECT_EQ(field(response, "Content-Type"), "application/http; msgtype=response");
    EXPECT_EQ(field(request, "WARC-Concurrent-To"), field(response, "WARC-Record-ID"));
    EXPECT_EQ(field(response, "WARC-Concurrent-To"), field(request, "WARC-Record-ID"));
    EXPECT_TRUE(field(request, "WARC-Record-ID").starts_with("<urn:uuid:"));
    EXPECT_EQ(field(request, "WARC-Target-URI"), field(response, "WARC-Target-URI"));
    EXPECT_EQ(field(response, "WARC-IP-Address"), "127.0.0.1");
    EXPECT_EQ(field(request, "WARC-Warcinfo-ID"), info);
    EXPECT_EQ(field(response, "WARC-Warcinfo-ID"), info);
    EXPECT_FALSE(field(response, "WARC-Date").empty());
    for (const WarcRecord* record : {&request, &response}) {
      EXPECT_EQ(field(*record, "WARC-Block-Digest"), testSha1Digest(record->block));
    }
    const size_t bodyAt = response.block.find("\r\n\r\n");
    EXPECT_NE(bodyAt, std::string::npos);
    const std::string body = bodyAt == std::string::npos ? "" : response.block.substr(bodyAt + 4);
    EXPECT_EQ(field(response, "WARC-Payload-Digest"), testSha1Digest(body));
    EXPECT_TRUE(request.block.starts_with("GET ")) << request.block;
    for (const WarcRecord* record : {&request, &response}) {
      sequence.emplace_back(field(*record, "WARC-Type"), field(*record, "WARC-Target-URI"),
                            field(*record, "WARC-Payload-Digest"));
    }
  }
  return sequence;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A friend of the start member of the network of options: the first one
// its listing gives, or the last.
std::string friendOfTheStart(const TempDir& dir, std::vector<std::string> options, bool last = false) {
  options.insert(options.end(), {"--dump", dir.file("network.tsv")});
  Site site(options);
  std::istringstream lines(readWholeFile(dir.file("network.tsv")));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(site.start() + "\t")) continue;
    std::istringstream friends(line.substr(line.rfind('\t') + 1));
    std::string found;
    for (std::string id; friends >> id && (found.empty() || last);) found = id;
    return found;
  }
  return "";
}

TEST(ArchiveEndToEnd, TheSameRecordsAtEveryConnectionCountAndNoLoginValue) {
  TempDir dir;
  // 500s, dropped connections and a profile that redirects in a loop,
  // each the same at every request of a page.
  std::vector<std::string> options = {"--members",   "300",  "--seed",        "3", "--error-rate", "0.1",
                                      "--drop-rate", "0.05", "--fixed-faults"};
  const std::string looping = friendOfTheStart(dir, options);
  ASSERT_FALSE(looping.empty());
  writeWholeFile(dir.file("robots.txt"), "User-agent: *\nDisallow: /nothing\n");
  options.insert(options.end(), {"--loop-id", looping, "--robots", dir.file("robots.txt")});
  Site site(options);
  const std::vector<std::string> arguments = {"-start", site.start(), "-gather", "40", "-write", dir.file("crawl.dat")};
  std::vector<std::tuple<std::string, std::string, std::string>> first;
  std::string firstOutput, firstData;
  for (const char* connections : {"1", "8", "64"}) {
    SCOPED_TRACE(connections);
    const std::string prefix = dir.file(std::string("c") + connections);
    std::string output;
    EXPECT_EQ(
        crawl(dir, site, arguments,
              {{"QUORVALE_CONNECTIONS", connections}, {"QUORVALE_WARC", prefix}, {"QUORVALE_ROBOTS", "obey"}}, &output),
        1);  // some people could not be read
    const std::string file = prefix + "-00000.warc.gz";
    const auto sequence = checkedSequence(file);
    bool whole = false;
    const std::string text = inflateMembers(readWholeFile(file), &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(text.find(kEmail), std::string::npos);
    EXPECT_EQ(text.find("keep"), std::string::npos);
    EXPECT_EQ(readWholeFile(file).find(kEmail), std::string::npos);
    // The faults were met, and each answer that the output shows is there
    // (a transport failure shows its text before its status, and has no
    // answer to archive).
    EXPECT_GT(countOf(text, "\r\n\r\nHTTP/1.1 500 "), 0u);
    EXPECT_GT(countOf(text, "\r\n\r\nHTTP/1.1 302 "), 0u);
    // The site's robots.txt, read before the first visit, comes first.
    ASSERT_GE(sequence.size(), 2u);
    EXPECT_EQ(std::get<1>(sequence[0]), site.url() + "/robots.txt");
    EXPECT_EQ(sequence.size(), 2 + 2 * countOf(output, "' ... status "));
    if (first.empty()) {
      first = sequence;
      firstOutput = output;
      firstData = readWholeFile(dir.file("crawl.dat"));
    } else {
      EXPECT_TRUE(sequence == first);
      EXPECT_EQ(output, firstOutput);
      EXPECT_EQ(readWholeFile(dir.file("crawl.dat")), firstData);
    }
  }
  EXPECT_GT(countOf(firstOutput, "status -52"), 0u) << "no dropped connection";
}

// A profile that redirects to another origin, whose robots.txt the crawl
// then reads: a crawl of more connections comes to it ahead of its visit's
// turn, and the record of that robots.txt still takes the place it has at
// one connection, right after the redirect to it.
TEST(ArchiveEndToEnd, AnotherOriginsRobotsTxtTakesOneConnectionsPlace) {
  TempDir dir;
  Site elsewhere({"--members", "50", "--seed", "5"});
  std::vector<std::string> options = {"--members", "300", "--seed", "3"};
  // The last friend of the start: visited after many others, ahead of its
  // turn at more connections.
  const std::string redirected = friendOfTheStart(dir, options, /*last=*/true);
  ASSERT_FALSE(redirected.empty());
  options.insert(options.end(),
                 {"--offsite-id", redirected, "--offsite-url", elsewhere.url() + "/user.jsp?id=" + elsewhere.start()});
  Site site(options);
  const std::vector<std::string> arguments = {"-start", site.start(), "-gather", "30", "-write", dir.file("crawl.dat")};
  std::vector<std::tuple<std::string, std::string, std::string>> first;
  for (const char* connections : {"1", "8", "64"}) {
    SCOPED_TRACE(connections);
    const std::string prefix = dir.file(std::string("c") + connections);
    std::string output;
    crawl(dir, site, arguments,
          {{"QUORVALE_CONNECTIONS", connections}, {"QUORVALE_WARC", prefix}, {"QUORVALE_ROBOTS", "obey"}}, &output);
    const auto sequence = checkedSequence(prefix + "-00000.warc.gz");
    const auto robots = std::find_if(sequence.begin(), sequence.end(), [&](const auto& record) {
      return std::get<1>(record) == elsewhere.url() + "/robots.txt";
    });
    ASSERT_NE(robots, sequence.end()) << "the other origin's robots.txt is archived";
    ASSERT_GE(robots - sequence.begin(), 2);
    EXPECT_EQ(std::get<1>(*(robots - 1)), site.url() + "/user.jsp?id=" + redirected) << "after the redirect to it";
    if (first.empty()) {
      first = sequence;
    } else {
      EXPECT_TRUE(sequence == first);
    }
  }
}

// The replay of the archive that a crawl wrote gives that crawl's data file
// and output.
TEST(ArchiveEndToEnd, TheReplayOfACrawlsArchiveGivesItsCrawl) {
  TempDir dir;
  std::string fromSite, fromReplay;
  std::vector<std::string> arguments;
  int siteStatus;
  {
    Site site({"--members", "300", "--seed", "5", "--error-rate", "0.1", "--fixed-faults"});
    arguments = {"-start", site.start(), "-gather", "40", "-write", dir.file("crawl.dat")};
    siteStatus =
        crawl(dir, site, arguments, {{"QUORVALE_CONNECTIONS", "4"}, {"QUORVALE_WARC", dir.file("crawl")}}, &fromSite);
  }
  std::rename(dir.file("crawl.dat").c_str(), dir.file("site.dat").c_str());
  EXPECT_NE(fromSite.find("status 500"), std::string::npos);
  Site replay({"--warc", dir.file("crawl-00000.warc.gz")});
  EXPECT_EQ(crawl(dir, replay, arguments, {{"QUORVALE_CONNECTIONS", "4"}}, &fromReplay), siteStatus);
  EXPECT_EQ(fromReplay, fromSite);
  EXPECT_EQ(readWholeFile(dir.file("crawl.dat")), readWholeFile(dir.file("site.dat")));
  EXPECT_NE(readWholeFile(dir.file("site.dat")).find("people"), std::string::npos);
}

// QUORVALE_WARC_MAX_MB closes a file once it holds that many megabytes and
// goes on in the next; the files together hold what one file would.
TEST(ArchiveEndToEnd, FilesAreClosedAtTheSizeLimit) {
  TempDir dir;
  Site site({"--members", "3000"});
  const std::vector<std::string> arguments = {"-start", site.start(), "-gather",
                                              "300",    "-write",     dir.file("crawl.dat")};
  std::string output;
  ASSERT_EQ(crawl(dir, site, arguments, {{"QUORVALE_WARC", dir.file("one")}}, &output), 0);
  ASSERT_EQ(crawl(dir, site, arguments, {{"QUORVALE_WARC", dir.file("parts")}, {"QUORVALE_WARC_MAX_MB", "1"}}, &output),
            0);
  std::vector<ArchiveFile> one, parts;
  ASSERT_TRUE(listArchiveFiles(systemFileSystem(), dir.file("one"), &one).ok());
  ASSERT_TRUE(listArchiveFiles(systemFileSystem(), dir.file("parts"), &parts).ok());
  ASSERT_EQ(one.size(), 1u);
  ASSERT_GE(parts.size(), 2u) << "the crawl's archive is smaller than the limit";
  auto whole = checkedSequence(one[0].path);
  std::vector<std::tuple<std::string, std::string, std::string>> joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(parts[i].path);
    EXPECT_EQ(parts[i].path, dir.file("parts") + "-0000" + std::to_string(i) + ".warc.gz");
    const uint64_t size = readWholeFile(parts[i].path).size();
    if (i + 1 < parts.size()) {
      EXPECT_GE(size, uint64_t{1} << 20);
    }
    const auto sequence = checkedSequence(parts[i].path);  // each begins with its own warcinfo
    joined.insert(joined.end(), sequence.begin(), sequence.end());
  }
  EXPECT_TRUE(joined == whole);
}

// The ids of the people of a data file whose friends were read.
std::vector<std::string> visitedIn(const std::string& data) {
  std::vector<std::string> visited;
  std::istringstream lines(data);
  std::string line, id;
  std::getline(lines, line);  // "N people"
  for (int at = 0; std::getline(lines, line); at = (at + 1) % 6) {
    if (at == 0) id = line.substr(3);  // "id I"
    if (at == 5 && !line.starts_with("0:")) visited.push_back(id);
  }
  return visited;
}

// A checkpointed crawl killed with SIGKILL after a random number of its
// requests, then resumed: every file of the archive reads whole, and every
// visit of the resumed crawl has its profile in the archive.
TEST(ArchiveEndToEnd, AKilledCheckpointedCrawlLeavesAWholeArchive) {
  TempDir dir;
  Site site({"--members", "300", "--seed", "7"});
  const std::string checkpoint = dir.file("crawl.ckpt"), prefix = dir.file("crawl");
  const std::map<std::string, std::string> environment = {
      {"QUORVALE_SITE", site.url()},       {"QUORVALE_EMAIL", kEmail}, {"QUORVALE_PASSWORD", kPassword},
      {"QUORVALE_CHECKPOINT", checkpoint}, {"QUORVALE_WARC", prefix},  {"QUORVALE_CONNECTIONS", "8"},
      {"QUORVALE_PROGRESS", "0"}};
  std::mt19937 random(2024);
  for (int run = 0; run < 3; ++run) {
    const int requests = std::uniform_int_distribution<int>(1, 400)(random);
    SCOPED_TRACE(requests);
    for (const std::string& name : {checkpoint, checkpoint + ".journal"}) std::remove(name.c_str());
    std::vector<ArchiveFile> files;
    ASSERT_TRUE(listArchiveFiles(systemFileSystem(), prefix, &files).ok());
    for (const ArchiveFile& file : files) std::remove(file.path.c_str());
    {
      ChildProcess crawl(QUORVALE_BINARY, {"-start", site.start(), "-gather", "-1", "-write", dir.file("never.txt")},
                         environment);
      int seen = 0;
      for (std::string line; seen < requests && !(line = crawl.readLine()).empty();) {
        if (line.find("  Opening: ") != std::string::npos) ++seen;
      }
      crawl.signal(SIGKILL);
      ASSERT_EQ(crawl.wait(), 128 + SIGKILL) << "the crawl ended before the kill";
    }
    std::string output;
    ASSERT_EQ(
        crawl(dir, site, {"-read", checkpoint, "-gather", "-1", "-write", dir.file("final.dat")}, environment, &output),
        0);
    ASSERT_TRUE(listArchiveFiles(systemFileSystem(), prefix, &files).ok());
    ASSERT_FALSE(files.empty());
    std::set<std::string> targets;
    for (const ArchiveFile& file : files) {
      SCOPED_TRACE(file.path);
      EXPECT_FALSE(file.open);
      bool whole = false;
      inflateMembers(readWholeFile(file.path), &whole);
      EXPECT_TRUE(whole);
      for (const auto& [type, target, digest] : checkedSequence(file.path)) targets.insert(target);
    }
    const std::vector<std::string> visited = visitedIn(readWholeFile(dir.file("final.dat")));
    EXPECT_GT(visited.size(), 100u);
    for (const std::string& id : visited) EXPECT_TRUE(targets.contains(site.url() + "/user.jsp?id=" + id)) << id;
  }
}

}  // namespace
