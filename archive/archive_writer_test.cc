/*
 * Checks an ArchiveWriter by handing it made-up exchanges and reading back the files it leaves in
 * a temporary folder. exchange and settings make the input; readArchive parses a file again, and
 * answeredTargets reduces files to the targets answered, checking on the way that requests and
 * responses stay paired. Where ids run from 1 upwards, a comparison with targets(1, n) shows that
 * nothing up to n was lost, doubled or reordered. The tests of errors and crashes put a
 * FaultyFileSystem under the writer and then look at what remains with the same helpers.
 */
#include "archive/archive_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_files.h"
#include "archive/byte_source.h"
#include "archive/warc_reader.h"
#include "testing/faulty_file_system.h"
#include "testing/temp_dir.h"
#include "testing/warc_files.h"

namespace {

// Both values go into the Cookie header of exchange and into the command line of settings, the two
// places where the tests expect REDACTED instead.
constexpr char kEmail[] = "owner@example.org";
constexpr char kPassword[] = "pa55-w0rd";
constexpr std::time_t kTime = 1700000000;  // 2023-11-14T22:13:20Z

std::string target(int id) { return "http://127.0.0.1:8080/user.jsp?id=" + std::to_string(id); }

// The exchange of a profile page; its body is the id repeated some hundred
// times, so that pages differ.
ArchivedExchange exchange(int id, size_t bodyBytes = 600) {
  ArchivedExchange e;
  e.targetUri = target(id);
  e.ipAddress = "127.0.0.1";
  e.request =
      "GET /user.jsp?id=" + std::to_string(id) +
      " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: q\r\nCookie: JSESSIONID=S1; friendster_email=" + kEmail +
      "; friendster_password=" + kPassword + "\r\n\r\n";
  e.responseHead =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
  // Id 1 gives "7919 7920 7921 " and so on. The last number may overshoot, so the resize cuts the
  // body to the length that Content-Length states; with bodyBytes 0 the body stays empty.
  for (int k = 0; e.responseBody.size() < bodyBytes; ++k) e.responseBody += std::to_string(id * 7919 + k) + " ";
  e.responseBody.resize(bodyBytes);
  return e;
}

ArchiveSettings settings(const TempDir& dir) {
  ArchiveSettings s;
  s.prefix = dir.file("crawl");
  s.info = {"quorvale/1.0.0",
            "quorvale-test",
            "ignore",
            {"quorvale", "-email", kEmail, "-password", kPassword, "-start", "1", "-gather", "3"}};
  // Names the cookies whose values are to be hidden; JSESSIONID is not among them and is expected
  // to be stored as sent.
  s.loginCookies = {"friendster_email", "friendster_password"};
  return s;
}

// Counts up from 1: record ids that a test can foresee.
RandomBits counter() {
  // The count lives in the closure, so each call of counter starts a sequence of its own.
  return [n = uint64_t{0}]() mutable { return ++n; };
}

// Every record of a file, which must read whole.
std::vector<WarcRecord> readArchive(const std::string& path) {
  FileBytes bytes;
  EXPECT_TRUE(bytes.open(path).ok()) << path;
  WarcReader reader(bytes);
  std::vector<WarcRecord> records;
  WarcRecord record;
  while (reader.next(&record)) records.push_back(record);
  // The loop above ends at the first false, whatever its cause; without this check a damaged file
  // would pass for a shorter one.
  EXPECT_TRUE(reader.status().ok()) << path << ": " << reader.status().message();
  return records;
}

// The targets of the response records of files, in order; each file starts
// with its warcinfo record and holds whole request and response pairs.
std::vector<std::string> answeredTargets(const std::vector<std::string>& paths) {
  std::vector<std::string> targets;
  for (const std::string& path : paths) {
    std::vector<WarcRecord> records = readArchive(path);
    EXPECT_FALSE(records.empty()) << path;
    // A failed EXPECT does not end the function, so an empty list has to be skipped before
    // records[0] is read.
    if (records.empty()) continue;
    EXPECT_EQ(*records[0].field("WARC-Type"), "warcinfo") << path;
    // One warcinfo record and two records for each exchange make an odd count: 3 exchanges give 7.
    EXPECT_EQ(records.size() % 2, 1u) << path;
    // The bound keeps i + 1 inside the list even when the count is wrong and a request stands last
    // without its response.
    for (size_t i = 1; i + 1 < records.size(); i += 2) {
      EXPECT_EQ(*records[i].field("WARC-Type"), "request");
      EXPECT_EQ(*records[i + 1].field("WARC-Type"), "response");
      EXPECT_EQ(*records[i].field("WARC-Target-URI"), *records[i + 1].field("WARC-Target-URI"));
      targets.push_back(*records[i + 1].field("WARC-Target-URI"));
    }
  }
  return targets;
}

// Both ends are included, and a range such as targets(1, 0) is empty, which the failure tests rely
// on when no exchange was kept.
std::vector<std::string> targets(int from, int to) {
  std::vector<std::string> list;
  for (int id = from; id <= to; ++id) list.push_back(target(id));
  return list;
}

// The files of the prefix in the folder, sorted.
std::vector<std::string> filesOf(const TempDir& dir) {
  // The file numbers are padded to five digits, so the order of the names is also the order in
  // which the files were written.
  std::vector<std::string> paths;
  for (const std::string& name : dir.names()) paths.push_back(dir.file(name));
  return paths;
}

TEST(ArchiveWriterTest, RecordsReadBackWithTheirFieldsLinksAndDigests) {
  TempDir dir;
  ArchiveWriter writer(
      systemFileSystem(), settings(dir), [] { return kTime; }, counter());
  ASSERT_TRUE(writer.start().ok());
  // The three exchanges differ where the records should: the first is plain, this one is cut short
  // and has no address, and the redirect has an empty body.
  ArchivedExchange cut = exchange(2);
  cut.truncated = true;
  cut.ipAddress.clear();
  ArchivedExchange redirect = exchange(3, 0);
  redirect.responseHead = "HTTP/1.1 302 Found\r\nLocation: /login.jsp\r\nContent-Length: 0\r\n\r\n";
  for (ArchivedExchange& e : std::vector<ArchivedExchange>{exchange(1), cut, redirect})
    ASSERT_TRUE(writer.add(std::move(e)).ok());
  ASSERT_TRUE(writer.close().ok());
  ASSERT_EQ(dir.names(), std::vector<std::string>{"crawl-00000.warc.gz"});
  EXPECT_EQ(writer.closedFiles(), std::vector<std::string>{dir.file("crawl-00000.warc.gz")});

  std::vector<WarcRecord> records = readArchive(dir.file("crawl-00000.warc.gz"));
  // One warcinfo record, then a request and a response for each of the three exchanges.
  ASSERT_EQ(records.size(), 7u);
  // Row i describes record i, so the rows have to stay in the order in which the writer stores the
  // records.
  struct Expected {
    const char* type;
    std::string target;
    const char* contentType;
    bool ipAddress;
    bool truncated;
  } expected[] = {
      {"warcinfo", "", "application/warc-fields", false, false},
      {"request", target(1), "application/http; msgtype=request", true, false},
      {"response", target(1), "application/http; msgtype=response", true, false},
      {"request", target(2), "application/http; msgtype=request", false, false},
      {"response", target(2), "application/http; msgtype=response", false, true},
      {"request", target(3), "application/http; msgtype=request", true, false},
      {"response", target(3), "application/http; msgtype=response", true, false},
  };
  // The random bits a test gives make the ids: the warcinfo's comes first.
  EXPECT_EQ(*records[0].field("WARC-Record-ID"), warcRecordId(1, 2));
  EXPECT_EQ(*records[0].field("WARC-Filename"), "crawl-00000.warc.gz");
  const std::string& warcinfoId = *records[0].field("WARC-Record-ID");
  std::set<std::string> ids;
  for (size_t i = 0; i < records.size(); ++i) {
    const WarcRecord& record = records[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(record.version, "WARC/1.1");
    EXPECT_EQ(*record.field("WARC-Type"), want.type);
    EXPECT_EQ(*record.field("Content-Type"), want.contentType);
    EXPECT_EQ(*record.field("WARC-Date"), "2023-11-14T22:13:20Z");
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID; they must
    // hold even though counter gives small numbers.
    EXPECT_TRUE(std::regex_match(*record.field("WARC-Record-ID"),
                                 std::regex("<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                            "[0-9a-f]{12}>")));
    ids.insert(*record.field("WARC-Record-ID"));
    EXPECT_EQ(*record.field("Content-Length"), std::to_string(record.block.size()));
    // Both digests, made here over the bytes stored.
    EXPECT_EQ(*record.field("WARC-Block-Digest"), testSha1Digest(record.block));
    // The fields checked from here on belong to an exchange; the warcinfo record has none to
    // compare.
    if (i == 0) continue;
    EXPECT_EQ(*record.field("WARC-Target-URI"), want.target);
    EXPECT_EQ(*record.field("WARC-Warcinfo-ID"), warcinfoId);
    EXPECT_EQ(record.field("WARC-IP-Address") != nullptr, want.ipAddress);
    if (want.ipAddress) {
      EXPECT_EQ(*record.field("WARC-IP-Address"), "127.0.0.1");
    }
    EXPECT_EQ(record.field("WARC-Truncated") != nullptr, want.truncated);
    const size_t headEnd = record.block.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    // The payload starts after the blank line that ends the head. A request here ends with that
    // line, so its payload digest is that of no bytes at all, as is the redirect's.
    EXPECT_EQ(*record.field("WARC-Payload-Digest"), testSha1Digest(record.block.substr(headEnd + 4)));
    // Each record of a pair names the other.
    const WarcRecord& other = records[i % 2 == 1 ? i + 1 : i - 1];
    // Requests stand at odd indexes and responses at even ones, so record 3 is compared with 4 and
    // record 4 with 3. Index 0 was left out above, so i - 1 never reaches the warcinfo record.
    EXPECT_EQ(*record.field("WARC-Concurrent-To"), *other.field("WARC-Record-ID"));
  }
  // The set drops duplicates, so equal sizes mean that no two records share an id.
  EXPECT_EQ(ids.size(), records.size());
  // The answer is stored as it came; the request as sent, but for its login.
  ArchivedExchange first = exchange(1);
  EXPECT_EQ(records[2].block, first.responseHead + first.responseBody);
  EXPECT_EQ(records[1].block,
            "GET /user.jsp?id=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: q\r\nCookie: "
            "JSESSIONID=S1; friendster_email=REDACTED; friendster_password=REDACTED\r\n\r\n");
  EXPECT_NE(records[0].block.find("command-line: quorvale -email REDACTED -password REDACTED -start 1 -gather 3\r\n"),
            std::string::npos);
}

TEST(ArchiveWriterTest, NoLoginValueReachesAnyByteOfTheArchive) {
  TempDir dir;
  ArchiveSettings s = settings(dir);
  s.maxFileBytes = 4000;  // several files, each with its warcinfo record
  ArchiveWriter writer(systemFileSystem(), s);
  ASSERT_TRUE(writer.start().ok());
  for (int id = 1; id <= 20; ++id) ASSERT_TRUE(writer.add(exchange(id)).ok());
  ASSERT_TRUE(writer.close().ok());
  ASSERT_GT(dir.names().size(), 1u);
  for (const std::string& path : filesOf(dir)) {
    bool whole;
    // The search needs the inflated text, since compression could hide a login value from a search
    // of the raw file.
    const std::string text = inflateMembers(readWholeFile(path), &whole);
    EXPECT_TRUE(whole) << path;
    EXPECT_EQ(text.find(kEmail), std::string::npos) << path;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << path;
    // Shows that the cookie was stored with its value replaced; had the whole header been dropped,
    // the two searches above would pass as well.
    EXPECT_NE(text.find("friendster_password=REDACTED"), std::string::npos) << path;
  }
}

TEST(ArchiveWriterTest, StartsANewFileOnceOneReachesTheLimit) {
  TempDir dir;
  ArchiveSettings s = settings(dir);
  s.maxFileBytes = 3000;
  s.compressionLevel = 0;  // sizes that the test can foresee: each exchange passes 1200 bytes
  ArchiveWriter writer(systemFileSystem(), s);
  ASSERT_TRUE(writer.start().ok());
  for (int id = 1; id <= 10; ++id) ASSERT_TRUE(writer.add(exchange(id)).ok());
  ASSERT_TRUE(writer.close().ok());
  const std::vector<std::string> files = filesOf(dir);
  EXPECT_EQ(writer.closedFiles(), files);
  // Three exchanges of over 1200 bytes pass 3000, so a file takes three at most, and ten exchanges
  // need four files or more.
  ASSERT_GE(files.size(), 4u);
  std::set<std::string> warcinfoIds;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], archiveFileName(s.prefix, static_cast<int>(i)));
    const uint64_t size = std::filesystem::file_size(files[i]);
    std::vector<WarcRecord> records = readArchive(files[i]);
    ASSERT_FALSE(records.empty());
    // Every file but the last reached the limit, and only with its last
    // exchange.
    if (i + 1 < files.size()) {
      EXPECT_GE(size, s.maxFileBytes) << files[i];
      // The third record from the end is the one before the last pair: with 7 records it is index
      // 4, the second response. It ends below the limit, so the file was not yet due to be changed
      // when the last exchange came.
      EXPECT_LT(records[records.size() - 3].end, s.maxFileBytes) << files[i];
    }
    // Four zeros and one digit make the right name only for indexes up to 9, which ten exchanges
    // cannot pass.
    EXPECT_EQ(*records[0].field("WARC-Filename"), "crawl-0000" + std::to_string(i) + ".warc.gz");
    warcinfoIds.insert(*records[0].field("WARC-Record-ID"));
    for (size_t k = 1; k < records.size(); ++k)
      EXPECT_EQ(*records[k].field("WARC-Warcinfo-ID"), *records[0].field("WARC-Record-ID"));
  }
  EXPECT_EQ(warcinfoIds.size(), files.size());
  // Read across all files in order, the exchanges continue without a gap where one file ends and
  // the next begins.
  EXPECT_EQ(answeredTargets(files), targets(1, 10));
}

TEST(ArchiveWriterTest, NumbersFollowThePrefixsFilesAndLeftoversAreClosedFirst) {
  TempDir dir;
  {
    ArchiveWriter earlier(systemFileSystem(), settings(dir));
    ASSERT_TRUE(earlier.start().ok());
    for (int id = 1; id <= 2; ++id) ASSERT_TRUE(earlier.add(exchange(id)).ok());
    ASSERT_TRUE(earlier.close().ok());
  }
  // As a crash would leave it: number 3, open, its last record cut.
  const std::string whole = readWholeFile(dir.file("crawl-00000.warc.gz"));
  std::filesystem::rename(dir.file("crawl-00000.warc.gz"), dir.file("crawl-00003.warc.gz.open"));
  // Ten bytes take away the eight-byte gzip trailer and the end of the compressed data, so the
  // last member, the second exchange's response, can no longer be read whole.
  writeWholeFile(dir.file("crawl-00003.warc.gz.open"), whole.substr(0, whole.size() - 10));
  {
    // A run that writes nothing makes no file, but closes the leftover.
    ArchiveWriter idle(systemFileSystem(), settings(dir));
    ASSERT_TRUE(idle.start().ok());
    ASSERT_TRUE(idle.close().ok());
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"crawl-00003.warc.gz"});
  // The second request was still whole, but it must go together with its cut response, since
  // answeredTargets wants complete pairs.
  EXPECT_EQ(answeredTargets({dir.file("crawl-00003.warc.gz")}), targets(1, 1));

  ArchiveWriter later(systemFileSystem(), settings(dir));
  ASSERT_TRUE(later.start().ok());
  ASSERT_TRUE(later.add(exchange(5)).ok());
  ASSERT_TRUE(later.close().ok());
  // The new file is number 4 although 0 to 2 are free: numbering goes on from the highest one
  // present.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"crawl-00003.warc.gz", "crawl-00004.warc.gz"}));
  EXPECT_EQ(answeredTargets(filesOf(dir)), (std::vector<std::string>{target(1), target(5)}));

  // No number is left after 99999.
  writeWholeFile(dir.file("crawl-99999.warc.gz"), "");
  // The file made above is empty, so its name alone uses up the last five-digit number, and start
  // has to refuse before any exchange is taken.
  ArchiveWriter full(systemFileSystem(), settings(dir));
  Status started = full.start();
  EXPECT_TRUE(started.isInvalidArgument());
  EXPECT_EQ(started.message(), "the archive '" + dir.file("crawl") +
                                   "' has no file number left: " + dir.file("crawl-99999.warc.gz") + " exists");
}

TEST(ArchiveWriterTest, FlushHandsEveryExchangeToTheSystem) {
  TempDir dir;
  ArchiveSettings s = settings(dir);
  s.queueBytes = 1;  // every exchange but the first waits for the one before
  ArchiveWriter writer(systemFileSystem(), s);
  ASSERT_TRUE(writer.start().ok());
  for (int id = 1; id <= 50; ++id) {
    ASSERT_TRUE(writer.add(exchange(id)).ok());
    // The flush at 7 comes midway, so the exchanges after it also show that writing goes on behind
    // a flush.
    if (id == 7 || id == 50) {
      ASSERT_TRUE(writer.flush().ok());
      // The file is still open, and already holds every exchange.
      EXPECT_EQ(answeredTargets({dir.file("crawl-00000.warc.gz.open")}), targets(1, id));
    }
  }
  ASSERT_TRUE(writer.close().ok());
  EXPECT_EQ(answeredTargets({dir.file("crawl-00000.warc.gz")}), targets(1, 50));
}

TEST(ArchiveWriterTest, AFailedWriteIsReportedAndTheFileKeptWholeUpToIt) {
  // With no limit on a write's size, write 1 is the warcinfo record's and each exchange takes one
  // more. Failing write 4 therefore hits the third exchange and keeps 2. With 100 bytes a write
  // the count kept depends on compression, so it is left open.
  struct Case {
    int failingWrite;      // counting the warcinfo record's writes
    size_t writeLimit;     // bytes a write takes at most
    size_t exchangesKept;  // -1: whatever was whole
  } cases[] = {
      {1, size_t(-1), 0},    // the warcinfo record's: no file is left
      {2, size_t(-1), 0},    // the first exchange's
      {4, size_t(-1), 2},    //
      {7, 100, size_t(-1)},  // part way into an exchange
      {30, 100, size_t(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingWrite);
    TempDir dir;
    FaultyFileSystem fileSystem;
    fileSystem.limitWrites(c.writeLimit);
    fileSystem.failOn(FaultyFileSystem::Call::kWrite, c.failingWrite, ENOSPC);
    ArchiveWriter writer(fileSystem, settings(dir));
    ASSERT_TRUE(writer.start().ok());
    Status status = Status::Ok();
    int handed = 0;
    // The writer works on a thread of its own, so add may return before its exchange is written.
    // Flushing after each one brings the error out at once and keeps the numbering of writes
    // predictable; the cap of 20 ends the loop should no error come.
    while (status.ok() && handed < 20) {
      status = writer.add(exchange(++handed));
      if (status.ok()) status = writer.flush();
    }
    ASSERT_FALSE(status.ok());
    const std::string error =
        "cannot write the archive file '" + dir.file("crawl-00000.warc.gz.open") + "': No space left on device";
    EXPECT_TRUE(status.isIOError());
    EXPECT_EQ(status.message(), error);
    // Later calls give the same, and write nothing more.
    const int writes = fileSystem.count(FaultyFileSystem::Call::kWrite);
    EXPECT_EQ(writer.add(exchange(99)).message(), error);
    EXPECT_EQ(writer.flush().message(), error);
    EXPECT_EQ(writer.close().message(), error);
    EXPECT_EQ(fileSystem.count(FaultyFileSystem::Call::kWrite), writes);
    // Without a whole warcinfo record there is nothing worth keeping, so the folder must be empty.
    if (c.failingWrite == 1) {
      EXPECT_TRUE(dir.names().empty());
      continue;
    }
    ASSERT_EQ(dir.names(), std::vector<std::string>{"crawl-00000.warc.gz"});
    const std::vector<std::string> answered = answeredTargets({dir.file("crawl-00000.warc.gz")});
    if (c.exchangesKept != size_t(-1)) {
      EXPECT_EQ(answered.size(), c.exchangesKept);
    }
    // What was kept must be the first exchanges handed over, without gaps, and the one whose write
    // failed must not be among them.
    EXPECT_EQ(answered, targets(1, static_cast<int>(answered.size())));
    EXPECT_LT(answered.size(), static_cast<size_t>(handed));
  }
}

TEST(ArchiveWriterTest, AFailedCloseLeavesTheFileForTheNextRunToClose) {
  TempDir dir;
  FaultyFileSystem fileSystem;
  fileSystem.failOn(FaultyFileSystem::Call::kFsync, 1, EIO);
  {
    ArchiveWriter writer(fileSystem, settings(dir));
    ASSERT_TRUE(writer.start().ok());
    ASSERT_TRUE(writer.add(exchange(1)).ok());
    Status closed = writer.close();
    EXPECT_TRUE(closed.isIOError());
    EXPECT_EQ(closed.message(),
              "cannot sync the archive file '" + dir.file("crawl-00000.warc.gz.open") + "': Input/output error");
  }
  // The file keeps its .open name, which is how the next start knows that it still has to be
  // closed.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"crawl-00000.warc.gz.open"});
  ArchiveWriter next(systemFileSystem(), settings(dir));
  ASSERT_TRUE(next.start().ok());
  ASSERT_TRUE(next.close().ok());
  // The writes themselves had succeeded, so the exchange is expected back in full.
  EXPECT_EQ(answeredTargets({dir.file("crawl-00000.warc.gz")}), targets(1, 1));
}

TEST(ArchiveWriterTest, AKilledRunLeavesOnlyWholeRecordsOnceTheNextStarts) {
  // The child is killed at its nth write, each write taking at most 64
  // bytes, so that records are cut anywhere.
  for (int killedAt : {1, 2, 9, 40, 77}) {
    SCOPED_TRACE(killedAt);
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The writer is made after the fork because a child gets only the thread that called fork; a
      // writer's thread started earlier would be missing in it.
      FaultyFileSystem fileSystem;
      fileSystem.limitWrites(64);
      fileSystem.dieOn(FaultyFileSystem::Call::kWrite, killedAt);
      ArchiveSettings s = settings(dir);
      // A low limit lets the later kills fall after a change of file, while the first 9 writes, at
      // most 576 bytes, stay within the first file.
      s.maxFileBytes = 2000;
      ArchiveWriter writer(fileSystem, s);
      if (!writer.start().ok()) _exit(1);
      for (int id = 1; id <= 30; ++id) (void)writer.add(exchange(id));
      (void)writer.close();
      // Reached only if the kill never came, and then the WIFSIGNALED check fails. _exit leaves
      // without running destructors, so the child does not destroy its copy of dir while the
      // parent still needs the folder.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ArchiveWriter next(systemFileSystem(), settings(dir));
    ASSERT_TRUE(next.start().ok());
    ASSERT_TRUE(next.close().ok());
    for (const std::string& name : dir.names()) EXPECT_EQ(name.find(".open"), std::string::npos) << name;
    const std::vector<std::string> answered = answeredTargets(filesOf(dir));
    // How many exchanges survive depends on the kill, so only their order is fixed; after a kill
    // at the first write both lists are empty.
    EXPECT_EQ(answered, targets(1, static_cast<int>(answered.size())));
  }
}

}  // namespace
