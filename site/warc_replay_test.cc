/*
 * Tests how archived crawls are loaded into a WarcReplay and how it then answers request targets.
 * Small archives are built as files in a temporary folder or as bytes in memory, handed to addFile
 * or addSource, and queried with find. The order of loading matters, because a later response to a
 * target takes the place of an earlier one. The last test feeds in files that must be refused and
 * checks that nothing of them is kept.
 */
#include "site/warc_replay.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/gzip_member.h"
#include "archive/warc_record.h"
#include "testing/archived_exchanges.h"
#include "testing/temp_dir.h"

namespace {

// The answer to target, which must have been archived.
ArchivedResponse answer(const WarcReplay& replay, const std::string& target) {
  std::optional<ArchivedResponse> response;
  Status found = replay.find(target, &response);
  EXPECT_TRUE(found.ok()) << found.message();
  EXPECT_TRUE(response.has_value()) << target;
  // The expectations above do not end the function, so a missing answer falls back to an empty
  // response here and the test goes on to its own checks instead of throwing.
  return response.value_or(ArchivedResponse{});
}

// Builds one uncompressed record. The header is given the size of this very block, so the two
// agree even when the block itself is nonsense.
std::string record(const WarcFields& fields, const std::string& block) {
  return warcHeader(fields, block.size()) + block + kWarcRecordEnd;
}

TEST(WarcReplayTest, AnswersEachTargetWithItsLastArchivedResponse) {
  TempDir dir;
  const std::string first = writeArchive(
      dir.file("a"), {archivedAnswer("/robots.txt", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html", "<p>no"),
                      archivedAnswer("/user.jsp?id=5", "HTTP/1.1 500 Internal Server Error", "<p>oops"),
                      archivedAnswer("/user.jsp?id=5", "HTTP/1.1 200 OK\r\nContent-Type: text/html", "<p>Five"),
                      archivedAnswer("/user.jsp?id=7", "HTTP/1.1 302 Found\r\nLocation: /login.jsp"),
                      archivedAnswer("/friends.jsp?id=5&start=0", "HTTP/1.1 200 OK", "<p>friends")});
  // A second file, as a resumed crawl writes it: it archives id 7 again.
  const std::string second =
      writeArchive(dir.file("b"), {archivedAnswer("/user.jsp?id=7", "HTTP/1.1 200 OK\r\nX-Again: 1", "<p>Seven")});
  WarcReplay replay;
  ASSERT_TRUE(replay.addFile(first).ok());
  ASSERT_TRUE(replay.addFile(second).ok());
  // Six records were archived in the two files, but id 5 and id 7 occur twice, which leaves four
  // distinct targets.
  EXPECT_EQ(replay.size(), 4u);
  EXPECT_EQ(replay.firstProfile(), 5);

  ArchivedResponse profile = answer(replay, "/user.jsp?id=5");
  EXPECT_EQ(profile.status, 200);
  EXPECT_EQ(profile.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/html"}}));
  EXPECT_EQ(profile.body, "<p>Five");
  EXPECT_EQ(answer(replay, "/robots.txt").status, 404);
  EXPECT_EQ(answer(replay, "/friends.jsp?id=5&start=0").body, "<p>friends");
  // The first file holds a 302 without a body for id 7; the 200 from the file added second must
  // win.
  ArchivedResponse again = answer(replay, "/user.jsp?id=7");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "<p>Seven");

  // Targets are matched as whole strings: an id never archived, a missing parameter and the same
  // parameters in another order all find nothing. That is not an error, so find still returns ok
  // and leaves the response empty.
  for (const char* missing : {"/user.jsp?id=6", "/friends.jsp?id=5", "/friends.jsp?start=0&id=5", "/"}) {
    std::optional<ArchivedResponse> response;
    ASSERT_TRUE(replay.find(missing, &response).ok());
    EXPECT_FALSE(response.has_value()) << missing;
  }
}

TEST(WarcReplayTest, ReadsPlainFilesAndMembersOfSeveralRecordsAndSkipsWhatIsNoAnswer) {
  const std::string response = "HTTP/1.1 200 OK\r\n\r\n";
  // Only the records for id 1 and id 3 are HTTP responses. The others differ in record type or,
  // for the DNS one, in content type. The two that count write their content type with and without
  // a space after the semicolon, and both spellings must be accepted.
  const std::string records[] = {
      record({{"WARC-Type", "warcinfo"}}, "software: x\r\n"),
      record({{"WARC-Type", "request"},
              {"WARC-Target-URI", "http://h/user.jsp?id=1"},
              {"Content-Type", "application/http; msgtype=request"}},
             "GET /user.jsp?id=1 HTTP/1.1\r\n\r\n"),
      record({{"WARC-Type", "response"},
              {"WARC-Target-URI", "http://h/user.jsp?id=1"},
              {"Content-Type", "application/http;msgtype=response"}},
             response + "one"),
      record({{"WARC-Type", "resource"}, {"WARC-Target-URI", "http://h/user.jsp?id=2"}, {"Content-Type", "text/html"}},
             "two"),
      record({{"WARC-Type", "response"}, {"WARC-Target-URI", "dns:h"}, {"Content-Type", "text/dns"}}, "1.2.3.4"),
      record({{"WARC-Type", "response"},
              {"WARC-Target-URI", "http://h/user.jsp?id=3"},
              {"Content-Type", "application/http; msgtype=response"}},
             response + "three"),
  };
  std::string plain;
  for (const std::string& r : records) plain += r;
  GzipCompressor compressor;
  std::string members;
  // The six records are split two and four over the gzip members, so a reader that took a member
  // for one record would miss id 1 or id 3.
  ASSERT_TRUE(compressor.appendMember({records[0], records[1]}, &members).ok());
  ASSERT_TRUE(compressor.appendMember({records[2], records[3], records[4], records[5]}, &members).ok());
  for (const std::string* bytes : {&plain, &members}) {
    WarcReplay replay;
    ASSERT_TRUE(replay.addSource(std::make_unique<MemoryBytes>(*bytes), "x.warc").ok());
    EXPECT_EQ(replay.size(), 2u);
    EXPECT_EQ(answer(replay, "/user.jsp?id=1").body, "one");
    EXPECT_EQ(answer(replay, "/user.jsp?id=3").body, "three");
    EXPECT_EQ(replay.firstProfile(), 1);
  }
}

TEST(WarcReplayTest, RefusesAFileThatIsNoWholeArchive) {
  TempDir dir;
  const std::string good = writeArchive(dir.file("a"), {archivedAnswer("/user.jsp?id=5", "HTTP/1.1 200 OK", "x")});
  const std::string whole = readWholeFile(good);
  // A single missing byte at the end is enough for the archive to count as cut off.
  writeWholeFile(dir.file("cut.warc.gz"), whole.substr(0, whole.size() - 1));
  writeWholeFile(dir.file("notes.txt"), "hello\r\n\r\n");
  // The record itself is well formed and claims to hold an HTTP response; only its block is wrong,
  // so the error must come from parsing the block.
  writeWholeFile(dir.file("bad.warc"), record({{"WARC-Type", "response"},
                                               {"WARC-Target-URI", "http://h/"},
                                               {"Content-Type", "application/http; msgtype=response"}},
                                              "<html>"));
  struct Case {
    // The start of the expected message. For the cut file it stops before the offset, which
    // depends on the compressed size.
    std::string file, error;
  } cases[] = {
      {dir.file("none.warc.gz"), "cannot open " + dir.file("none.warc.gz") + ": No such file or directory"},
      {dir.file("cut.warc.gz"), dir.file("cut.warc.gz") + ": at offset "},
      {dir.file("notes.txt"), dir.file("notes.txt") + ": at offset 0: no WARC version line"},
      {dir.file("bad.warc"), dir.file("bad.warc") + ": the response record at offset 0: no HTTP status line"},
  };
  for (const Case& c : cases) {
    WarcReplay replay;
    Status added = replay.addFile(c.file);
    EXPECT_FALSE(added.ok()) << c.file;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(added.message().rfind(c.error, 0), 0u) << added.message();
    EXPECT_EQ(replay.size(), 0u);
  }
}

}  // namespace
