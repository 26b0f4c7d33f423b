/*
 * Builds WARC files in memory, reads them with WarcReader and compares the records, their offsets
 * and the final status. record and gzip make the input, and readAll runs a reader until next
 * returns false and hands back what it gave. The damage cases put a whole record before the bad
 * bytes, so each expects one record and then an error that names the offset where the damaged part
 * starts. The last test reads from a file on disk through FileBytes instead.
 */
#include "archive/warc_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/gzip_member.h"
#include "testing/temp_dir.h"

namespace {

// warcHeader adds the Content-Length from the size it is given, 13 for the block of kFirst.
std::string record(const WarcFields& fields, const std::string& block) {
  return warcHeader(fields, block.size()) + block + kWarcRecordEnd;
}

const std::string kFirst = record({{"WARC-Type", "warcinfo"}, {"WARC-Record-ID", "<urn:uuid:1>"}}, "software: q\r\n");
// The block holds NULs and two CRLFs in a row, so a reader must go by its length and not look for
// its end. The 25 bytes are the 24 written out and the NUL that closes the literal.
const std::string kSecond = record({{"WARC-Type", "response"}}, std::string("HTTP/1.1 200 OK\r\n\r\n\0\r\n\r\n", 25));
const std::string kThird = record({{"WARC-Type", "request"}}, "");

std::string gzip(const std::string& text) {
  GzipCompressor compressor;
  std::string member;
  // EXPECT and not ASSERT, which works only in functions that return void.
  EXPECT_TRUE(compressor.appendMember({text}, &member).ok());
  return member;
}

struct Read {
  std::vector<WarcRecord> records;
  Status status = Status::Ok();
};

// The records read before an error are returned along with it. They are copies, so they outlive
// the reader and its source.
Read readAll(const std::string& bytes, uint64_t from = 0,
             uint64_t maxRecordBytes = WarcReader::kDefaultMaxRecordBytes) {
  MemoryBytes source(bytes);
  WarcReader reader(source, from, maxRecordBytes);
  Read read;
  WarcRecord record;
  while (reader.next(&record)) read.records.push_back(record);
  read.status = reader.status();
  return read;
}

TEST(WarcReaderTest, ReadsPlainAndGzippedFilesWithTheOffsetOfEachRecord) {
  const std::string plain = kFirst + kSecond + kThird;
  const std::string gzipped = gzip(kFirst) + gzip(kSecond) + gzip(kThird);
  // One set of checks serves both forms, because apart from the first 0 the offsets are compared
  // with the ends read and with the file's size, not with fixed numbers.
  for (const std::string* file : {&plain, &gzipped}) {
    Read read = readAll(*file);
    ASSERT_TRUE(read.status.ok()) << read.status.message();
    ASSERT_EQ(read.records.size(), 3u);
    const WarcRecord& first = read.records[0];
    EXPECT_EQ(first.version, "WARC/1.1");
    EXPECT_EQ(first.fields,
              (WarcFields{{"WARC-Type", "warcinfo"}, {"WARC-Record-ID", "<urn:uuid:1>"}, {"Content-Length", "13"}}));
    EXPECT_EQ(first.block, "software: q\r\n");
    EXPECT_EQ(*read.records[1].field("warc-type"), "response");
    EXPECT_EQ(read.records[1].block, std::string("HTTP/1.1 200 OK\r\n\r\n\0\r\n\r\n", 25));
    EXPECT_EQ(read.records[2].block, "");
    EXPECT_EQ(first.offset, 0u);
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(read.records[i].offset, read.records[i - 1].end);
    EXPECT_EQ(read.records[2].end, file->size());

    // A reader started at a record's offset reads from that record on.
    Read rest = readAll(*file, read.records[1].offset);
    ASSERT_EQ(rest.records.size(), 2u);
    EXPECT_EQ(rest.records[0].block, read.records[1].block);
    EXPECT_EQ(rest.records[0].offset, read.records[1].offset);
  }
  // A gzip member may hold more than one record; both are at its offset.
  const std::string shared = gzip(kFirst) + gzip(kSecond + kThird);
  Read read = readAll(shared);
  ASSERT_TRUE(read.status.ok()) << read.status.message();
  ASSERT_EQ(read.records.size(), 3u);
  EXPECT_EQ(read.records[1].offset, read.records[2].offset);
  EXPECT_EQ(read.records[2].end, shared.size());
  EXPECT_EQ(read.records[2].block, "");
  // Nothing at all is an archive of no records.
  read = readAll("");
  EXPECT_TRUE(read.status.ok());
  EXPECT_TRUE(read.records.empty());
  // An empty gzip member holds no record.
  read = readAll(gzip("") + gzip(kThird));
  EXPECT_TRUE(read.status.ok());
  EXPECT_EQ(read.records.size(), 1u);
}

TEST(WarcReaderTest, FoldedFieldsAreJoinedAndSpaceAroundValuesDropped) {
  // The two blanks before response and the one after it are dropped. The folded lines begin with
  // spaces or a tab, and each is joined with one space.
  Read read = readAll(
      "WARC/1.0\r\nWARC-Type:  response \r\nX-Note: one\r\n  two\r\n\tthree\r\nContent-Length: 0\r\n\r\n"
      "\r\n\r\n");
  ASSERT_TRUE(read.status.ok()) << read.status.message();
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].version, "WARC/1.0");
  EXPECT_EQ(*read.records[0].field("WARC-Type"), "response");
  EXPECT_EQ(*read.records[0].field("X-Note"), "one two three");
}

TEST(WarcReaderTest, DamageAnywhereIsRefusedAtItsOffsetAfterTheWholeRecordsBefore) {
  std::string crcFlipped = gzip(kSecond);
  // A gzip member ends with four bytes of CRC and four of length, so the sixth from the end is in
  // the CRC: the data inflates whole and only the check fails.
  crcFlipped[crcFlipped.size() - 6] ^= 1;
  const std::string member = gzip(kSecond);
  // error is the message without its offset. maxRecordBytes is set only where a limit of 15 is to
  // be exceeded. The twenty nines are refused by their count of digits, before they are converted.
  struct Case {
    std::string damaged;
    std::string error;
    uint64_t maxRecordBytes = WarcReader::kDefaultMaxRecordBytes;
  } plainCases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n\r\n\r\n", "no WARC version line"},
      {"WARC/1.x\r\nContent-Length: 0\r\n\r\n\r\n\r\n", "no WARC version line"},
      {"WARC/1.1\r\nWARC-Type: request\r\n\r\n\r\n\r\n", "no Content-Length"},
      {"WARC/1.1\r\nContent-Length: 1x\r\n\r\nx\r\n\r\n", "a Content-Length that is no number"},
      {"WARC/1.1\r\nContent-Length: -1\r\n\r\n\r\n\r\n", "a Content-Length that is no number"},
      {"WARC/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", "a Content-Length that is no number"},
      {"WARC/1.1\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n\r\n\r\n", "more than one Content-Length"},
      {"WARC/1.1\r\nContent-Length: 16\r\n\r\n0123456789abcdef\r\n\r\n",
       "a block of 16 bytes, more than this reader takes", 15},
      {"WARC/1.1\r\nContent-Length: 0\r\nX\r\n\r\n\r\n\r\n", "a header line that is no field"},
      {"WARC/1.1\r\n: v\r\nContent-Length: 0\r\n\r\n\r\n\r\n", "a header line that is no field"},
      {"WARC/1.1\r\nA B: v\r\nContent-Length: 0\r\n\r\n\r\n\r\n", "a field name with a character no name may hold"},
      {"WARC/1.1\r\n folded\r\nContent-Length: 0\r\n\r\n\r\n\r\n", "a folded line before any field"},
      {"WARC/1.1\r\nA: 1\n2\r\nContent-Length: 0\r\n\r\n\r\n\r\n", "a line with a lone CR or LF in its header"},
      {"WARC/1.1\r\nContent-Length: 3\r\n\r\nabc\r\n\r\r", "a block not followed by two CRLFs"},
      {"WARC/1.1\r\nContent-Length: 3\r\n\r\nabc\r\n", "a record cut short in its block"},
      {"WARC/1.1\r\nContent-Length: 3\r\n", "a record cut short in its header"},
      {"WARC/1.1\r\nX: " + std::string(WarcReader::kMaxHeaderBytes, 'x'), "a header longer than this reader takes"},
  };
  for (const Case& c : plainCases) {
    // kFirst goes in front, so that one record must come out before the error and the offset is
    // not 0. Its block of 13 bytes stays under the limit of 15.
    Read read = readAll(kFirst + c.damaged, 0, c.maxRecordBytes);
    EXPECT_EQ(read.records.size(), 1u) << c.error;
    EXPECT_TRUE(read.status.isCorrupt());
    EXPECT_EQ(read.status.message(), "at offset " + std::to_string(kFirst.size()) + ": " + c.error);
  }
  // The reader settles on gzip at the first member, so plain WARC/1.1 after it is refused. The
  // last case inflates to 1048676 bytes where 15 + 1048576 + 4 = 1048595 are allowed.
  const Case gzipCases[] = {
      {member.substr(0, member.size() - 1), "a gzip member cut short"},
      {member.substr(0, 10), "a gzip member cut short"},
      {"\x1f", "no gzip member starts here"},
      {"WARC/1.1\r\n", "no gzip member starts here"},
      {std::string(3, '\0'), "no gzip member starts here"},
      {crcFlipped, "damaged gzip data"},
      {gzip(kSecond.substr(0, kSecond.size() - 1) + "x"), "a block not followed by two CRLFs"},
      {gzip(kSecond.substr(0, kSecond.size() - 1)), "a record cut short in its gzip member"},
      {gzip(kSecond.substr(0, 30)), "a record cut short in its gzip member"},
      {gzip(kSecond + "WARC/1.1\r\nContent-Length: 9\r\n\r\n"), "a record cut short in its gzip member"},
      {gzip(std::string(WarcReader::kMaxHeaderBytes + 100, 'x')), "a gzip member larger than this reader takes", 15},
  };
  const std::string first = gzip(kFirst);
  for (const Case& c : gzipCases) {
    Read read = readAll(first + c.damaged, 0, c.maxRecordBytes);
    // Still one where the damaged member begins with a whole record: nothing of that member is
    // given.
    EXPECT_EQ(read.records.size(), 1u) << c.error;
    EXPECT_TRUE(read.status.isCorrupt());
    EXPECT_EQ(read.status.message(), "at offset " + std::to_string(first.size()) + ": " + c.error);
  }
}

TEST(WarcReaderTest, ReadsFilesAndSaysWhenOneCannotBeOpened) {
  TempDir dir;
  writeWholeFile(dir.file("a.warc.gz"), gzip(kFirst) + gzip(kSecond));
  FileBytes bytes;
  ASSERT_TRUE(bytes.open(dir.file("a.warc.gz")).ok());
  // reader keeps a reference to bytes, which is declared first and so destroyed after it.
  WarcReader reader(bytes);
  WarcRecord record;
  int records = 0;
  while (reader.next(&record)) ++records;
  EXPECT_TRUE(reader.status().ok());
  EXPECT_EQ(records, 2);

  FileBytes missing;
  // This failure comes from open, before there is a reader.
  Status opened = missing.open(dir.file("b.warc.gz"));
  EXPECT_TRUE(opened.isNotFound());
  EXPECT_EQ(opened.message(), "cannot open " + dir.file("b.warc.gz") + ": No such file or directory");
}

}  // namespace
