#ifndef QUORVALE_ARCHIVE_WARC_RECORD_H_
#define QUORVALE_ARCHIVE_WARC_RECORD_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The named fields of a WARC record's header, or of an application/warc-fields
// block, in the order they are written.
using WarcFields = std::vector<std::pair<std::string, std::string>>;

// The version line that starts every record this program writes.
inline constexpr char kWarcVersion[] = "WARC/1.1";
// What follows a record's block.
inline constexpr char kWarcRecordEnd[] = "\r\n\r\n";

// The value of the first field called name (in any case), or null.
const std::string* findField(const WarcFields& fields, std::string_view name);

// value as a field can hold it on its one line: every byte below space but
// tab, and DEL, is written as '%' and two upper-case hexadecimal digits (as
// a URI writes it), so that no value can end its line or the header early.
std::string oneLineValue(std::string_view value);

// A record's header: the version line, each field as "Name: value" (the
// value through oneLineValue), Content-Length (blockLength), and the blank
// line, every line ended by CRLF. The record is this, then the block, then
// kWarcRecordEnd. fields hold no Content-Length of their own.
std::string warcHeader(const WarcFields& fields, uint64_t blockLength);

// An application/warc-fields block: each field as "name: value" and CRLF.
std::string warcFieldsBlock(const WarcFields& fields);

// A WARC-Record-ID: "<urn:uuid:...>" of the version-4 (random) UUID made of
// 128 random bits, 6 of which its version and variant replace.
std::string warcRecordId(uint64_t highBits, uint64_t lowBits);

// A WARC-Date: the time in UTC as "YYYY-MM-DDThh:mm:ssZ".
std::string warcDate(std::time_t time);

#endif  // QUORVALE_ARCHIVE_WARC_RECORD_H_
