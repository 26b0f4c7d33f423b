/*
 * Tests the record builders by reading their output back: a header is joined to its block and the
 * record ending, parsed with WarcReader, and compared with the fields and bytes expected. Fixed
 * ids, dates and addresses make the expected fields exact, while digests and lengths are worked
 * out from the blocks. The text is read from memory, uncompressed.
 */
#include "archive/archive_records.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/byte_source.h"
#include "archive/warc_reader.h"
#include "archive/warc_record.h"
#include "testing/warc_files.h"

namespace {

// Uses EXPECT, not ASSERT, because ASSERT returns without a value and this function has to return
// a record.
WarcRecord readBack(const std::string& header, const std::string& block) {
  const std::string text = header + block + kWarcRecordEnd;
  MemoryBytes source(text);
  WarcReader reader(source);
  WarcRecord record;
  EXPECT_TRUE(reader.next(&record)) << reader.status().message();
  // The reader must use up the whole text: a Content-Length that did not match the block would
  // fail here or in next.
  EXPECT_EQ(record.end, text.size());
  return record;
}

const ExchangeFields kFields = {"<urn:uuid:req>",
                                "<urn:uuid:resp>",
                                "<urn:uuid:info>",
                                "2024-05-01T10:00:00Z",
                                "http://127.0.0.1:8080/user.jsp?id=5",
                                "127.0.0.1"};

TEST(ArchiveRecordsTest, WarcinfoTellsTheProgramTheAgentTheRobotsAndTheCommandLine) {
  // Four options with values: the email and the password must come out as REDACTED, while -start
  // and -gather keep theirs.
  WarcInfo info{"quorvale/1.0.0",
                "quorvale/1.0 (+mailto:me@example.com)",
                "classic",
                {"quorvale", "-email", "me@example.com", "-password", "pw", "-start", "5", "-gather", "9"}};
  // The block is built once and used for both the header and the record, as its digest and length
  // hold only for these exact bytes.
  const std::string block = warcinfoBlock(info);
  EXPECT_EQ(block,
            "software: quorvale/1.0.0\r\n"
            "format: WARC File Format 1.1\r\n"
            "conformsTo: http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/\r\n"
            "robots: classic\r\n"
            "http-header-user-agent: quorvale/1.0 (+mailto:me@example.com)\r\n"
            "command-line: quorvale -email REDACTED -password REDACTED -start 5 -gather 9\r\n");
  WarcRecord record =
      readBack(warcinfoHeader("<urn:uuid:info>", "2024-05-01T10:00:00Z", "c-00000.warc.gz", block), block);
  // The whole list is compared, so a missing, added or moved field fails. Content-Length comes
  // last: warcHeader adds it after the fields it is given.
  EXPECT_EQ(record.fields, (WarcFields{{"WARC-Type", "warcinfo"},
                                       {"WARC-Record-ID", "<urn:uuid:info>"},
                                       {"WARC-Date", "2024-05-01T10:00:00Z"},
                                       {"WARC-Filename", "c-00000.warc.gz"},
                                       {"Content-Type", "application/warc-fields"},
                                       {"WARC-Block-Digest", testSha1Digest(block)},
                                       {"Content-Length", std::to_string(block.size())}}));
}

TEST(ArchiveRecordsTest, RequestAndResponseNameEachOtherAndDigestWhatTheyHold) {
  // The body is the three bytes "a=b", so the payload's digest and the block's cover different
  // bytes and cannot be swapped unseen.
  const std::string request = "POST /login.jsp HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\na=b";
  WarcRecord asked = readBack(requestHeader(kFields, request), request);
  EXPECT_EQ(asked.fields, (WarcFields{{"WARC-Type", "request"},
                                      {"WARC-Record-ID", "<urn:uuid:req>"},
                                      {"WARC-Date", "2024-05-01T10:00:00Z"},
                                      {"WARC-Target-URI", "http://127.0.0.1:8080/user.jsp?id=5"},
                                      {"WARC-IP-Address", "127.0.0.1"},
                                      {"WARC-Warcinfo-ID", "<urn:uuid:info>"},
                                      {"WARC-Concurrent-To", "<urn:uuid:resp>"},
                                      {"Content-Type", "application/http; msgtype=request"},
                                      {"WARC-Block-Digest", testSha1Digest(request)},
                                      {"WARC-Payload-Digest", testSha1Digest("a=b")},
                                      {"Content-Length", std::to_string(request.size())}}));
  EXPECT_EQ(asked.block, request);

  const std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n";
  // The length is given because the body holds a zero byte: built from the pointer alone, the
  // string would stop after three bytes instead of seven.
  const std::string body("\x1f\x8b\x08\0cut", 7);
  ExchangeFields noAddress = kFields;
  noAddress.ipAddress.clear();
  // The truncated flag adds a field but cuts nothing: head and body are stored as passed, and
  // Content-Length is their sum.
  WarcRecord answered = readBack(responseHeader(noAddress, head, body, true), head + body);
  EXPECT_EQ(answered.fields, (WarcFields{{"WARC-Type", "response"},
                                         {"WARC-Record-ID", "<urn:uuid:resp>"},
                                         {"WARC-Date", "2024-05-01T10:00:00Z"},
                                         {"WARC-Target-URI", "http://127.0.0.1:8080/user.jsp?id=5"},
                                         {"WARC-Warcinfo-ID", "<urn:uuid:info>"},
                                         {"WARC-Concurrent-To", "<urn:uuid:req>"},
                                         {"Content-Type", "application/http; msgtype=response"},
                                         {"WARC-Block-Digest", testSha1Digest(head + body)},
                                         {"WARC-Payload-Digest", testSha1Digest(body)},
                                         {"WARC-Truncated", "length"},
                                         {"Content-Length", std::to_string(head.size() + body.size())}}));
  EXPECT_EQ(answered.block, head + body);
  // A whole answer says nothing of truncation; a request without a body has
  // the empty payload.
  EXPECT_EQ(readBack(responseHeader(kFields, head, body, false), head + body).field("WARC-Truncated"), nullptr);
  const std::string get = "GET / HTTP/1.1\r\n\r\n";
  // field gives a pointer, null for an absent field as the check above shows; the digest has to be
  // there even without a body.
  EXPECT_EQ(*readBack(requestHeader(kFields, get), get).field("WARC-Payload-Digest"), testSha1Digest(""));
}

}  // namespace
