/*
 * Builds the header text of warcinfo, request and response records, and the warcinfo block.
 * Headers are made from the block's bytes, for the digests and the length, but do not contain
 * them, so the caller has to write the very same bytes after the header. The two records of an
 * exchange share their first fields and point at each other by id.
 */
#include "archive/archive_records.h"

#include "archive/login_values.h"
#include "archive/warc_digest.h"
#include "archive/warc_record.h"

std::string warcinfoBlock(const WarcInfo& info) {
  return warcFieldsBlock({{"software", info.software},
                          {"format", kWarcFormat},
                          {"conformsTo", kWarcConformsTo},
                          {"robots", info.robots},
                          {"http-header-user-agent", info.userAgent},
                          {"command-line", commandLineForArchive(info.arguments)}});
}

std::string warcinfoHeader(const std::string& recordId, const std::string& date, const std::string& filename,
                           std::string_view block) {
  return warcHeader({{"WARC-Type", "warcinfo"},
                     {"WARC-Record-ID", recordId},
                     {"WARC-Date", date},
                     {"WARC-Filename", filename},
                     {"Content-Type", "application/warc-fields"},
                     {"WARC-Block-Digest", warcSha1(block)}},
                    block.size());
}

namespace {

// The fields that both records of an exchange begin with.
WarcFields exchangeStart(const char* type, const std::string& id, const ExchangeFields& fields) {
  WarcFields start = {
      {"WARC-Type", type}, {"WARC-Record-ID", id}, {"WARC-Date", fields.date}, {"WARC-Target-URI", fields.targetUri}};
  if (!fields.ipAddress.empty()) start.emplace_back("WARC-IP-Address", fields.ipAddress);
  start.emplace_back("WARC-Warcinfo-ID", fields.warcinfoId);
  return start;
}

}  // namespace

std::string requestHeader(const ExchangeFields& fields, std::string_view request) {
  WarcFields header = exchangeStart("request", fields.requestId, fields);
  header.emplace_back("WARC-Concurrent-To", fields.responseId);
  header.emplace_back("Content-Type", "application/http; msgtype=request");
  header.emplace_back("WARC-Block-Digest", warcSha1(request));
  // The first blank line ends the head. In "GET / HTTP/1.1\r\n\r\n" it is found at 14, and 14 + 4
  // is the size, so the payload is empty; without a blank line it is empty too.
  const size_t headEnd = request.find("\r\n\r\n");
  header.emplace_back("WARC-Payload-Digest",
                      warcSha1(headEnd == std::string_view::npos ? std::string_view() : request.substr(headEnd + 4)));
  return warcHeader(header, request.size());
}

std::string responseHeader(const ExchangeFields& fields, std::string_view head, std::string_view body, bool truncated) {
  WarcFields header = exchangeStart("response", fields.responseId, fields);
  header.emplace_back("WARC-Concurrent-To", fields.requestId);
  header.emplace_back("Content-Type", "application/http; msgtype=response");
  // Adding head and then body to one digest gives that of the two joined, without copying them
  // into one string.
  Sha1 block;
  block.add(head);
  block.add(body);
  header.emplace_back("WARC-Block-Digest", warcDigest(block.finish()));
  header.emplace_back("WARC-Payload-Digest", warcSha1(body));
  if (truncated) header.emplace_back("WARC-Truncated", "length");
  // The length is that of the bytes stored, even for a truncated answer, so that a reader finds
  // where the record ends.
  return warcHeader(header, head.size() + body.size());
}
