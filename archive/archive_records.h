#ifndef QUORVALE_ARCHIVE_ARCHIVE_RECORDS_H_
#define QUORVALE_ARCHIVE_ARCHIVE_RECORDS_H_

#include <string>
#include <string_view>
#include <vector>

// The records of a crawl's archive: each file's warcinfo record, and the
// request and response records of every answer the crawl used. Each builder
// gives a record's header (see warcHeader); the record is the header, its
// block, then kWarcRecordEnd.

// The standard a warcinfo record says its file conforms to.
inline constexpr char kWarcFormat[] = "WARC File Format 1.1";
inline constexpr char kWarcConformsTo[] =
    "http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/";

// What a file's warcinfo record tells of the run that wrote it.
struct WarcInfo {
  std::string software;   // the program and its version, such as "quorvale/1.0.0"
  std::string userAgent;  // the User-Agent that the requests carry
  // The robots policy, in the words archives use: "classic" when robots.txt
  // is obeyed, "ignore" when it is not.
  std::string robots;
  // The command line, program first, as given; the record shows it through
  // commandLineForArchive, the login values left out.
  std::vector<std::string> arguments;
};

// The warcinfo record's block (application/warc-fields): software, format,
// conformsTo, robots, http-header-user-agent and command-line.
std::string warcinfoBlock(const WarcInfo& info);

// The header of a warcinfo record with that block, naming filename (the
// file's name as closed, without its folder) in WARC-Filename.
std::string warcinfoHeader(const std::string& recordId, const std::string& date, const std::string& filename,
                           std::string_view block);

// What the request and the response record of one answer share.
struct ExchangeFields {
  std::string requestId;   // the request record's WARC-Record-ID
  std::string responseId;  // the response record's
  std::string warcinfoId;  // the WARC-Record-ID of its file's warcinfo record
  std::string date;        // the WARC-Date of both
  std::string targetUri;   // the URL asked for
  std::string ipAddress;   // the site's address, or empty when not known (no WARC-IP-Address then)
};

// The header of a request record (application/http; msgtype=request) whose
// block is request: the request as sent, its login values already left out
// (maskLoginCookies). Its payload is what follows the head's blank line.
// WARC-Concurrent-To names the response record.
std::string requestHeader(const ExchangeFields& fields, std::string_view request);

// The header of a response record (application/http; msgtype=response)
// whose block is head then body: head the status line and header lines as
// received, up to and including the blank line that ends them; body the
// bytes that followed it as received (compressed when the site compressed
// them, with any chunked framing), cut short when truncated is set, which
// adds "WARC-Truncated: length". WARC-Block-Digest covers head and body,
// WARC-Payload-Digest body alone. WARC-Concurrent-To names the request record.
std::string responseHeader(const ExchangeFields& fields, std::string_view head, std::string_view body, bool truncated);

#endif  // QUORVALE_ARCHIVE_ARCHIVE_RECORDS_H_
