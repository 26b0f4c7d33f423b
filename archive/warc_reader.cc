/*
 * Reads WARC records in order from a ByteSource, plain or in gzip members. next looks at the first
 * two bytes once and from then on uses either nextPlain, which reads one record, or readMember,
 * which inflates a whole member and queues its records. Both take raw bytes through hold, held and
 * consume, and both give the header to parseHead. buffer_ starts at bufferOffset_, which is never
 * past position_, the next unused byte. Once failed_ is set, next returns false on each call and
 * status_ keeps the first error.
 */
#include "archive/warc_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "util/ascii_text.h"

namespace {

constexpr size_t kReadSize = size_t{1} << 16;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A character that a field's name may hold (a token's, RFC 9110).
bool isNameCharacter(unsigned char c) {
  // The range check comes first: strchr given 0 would find the string's own end.
  return c > 0x20 && c < 0x7f && std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// Reads the header head (through its blank line) into *record and its
// Content-Length into *blockLength; an error says what is wrong.
std::optional<std::string> parseHead(std::string_view head, uint64_t maxBlock, WarcRecord* record,
                                     uint64_t* blockLength) {
  record->fields.clear();
  head.remove_suffix(2);  // the blank line's CRLF; every line before ends with one
  size_t lineEnd = head.find("\r\n");
  std::string_view version = head.substr(0, lineEnd);
  const size_t dot = version.find('.');
  // In WARC/1.1 dot is 6, which leaves 1 and 1 to be checked as digits. Once the first five
  // characters match, dot cannot be below 5, so dot - 5 does not wrap.
  if (version.substr(0, 5) != "WARC/" || dot == std::string_view::npos || !isDigits(version.substr(5, dot - 5)) ||
      !isDigits(version.substr(dot + 1)))
    return "no WARC version line";
  record->version = std::string(version);
  head.remove_prefix(lineEnd + 2);
  while (!head.empty()) {
    lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + 2);
    if (line.empty() || line.find_first_of("\r\n") != std::string_view::npos)
      return "a line with a lone CR or LF in its header";
    if (line.front() == ' ' || line.front() == '\t') {
      if (record->fields.empty()) return "a folded line before any field";
      std::string& value = record->fields.back().second;
      if (std::string_view rest = trimBlanks(line); !rest.empty())
        value += (value.empty() ? "" : " ") + std::string(rest);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return "a header line that is no field";
    for (unsigned char c : line.substr(0, colon))
      if (!isNameCharacter(c)) return "a field name with a character no name may hold";
    record->fields.emplace_back(std::string(line.substr(0, colon)), std::string(trimBlanks(line.substr(colon + 1))));
  }
  const std::string* length = nullptr;
  for (const auto& [name, value] : record->fields) {
    // The size is compared too, since strncasecmp alone would take a longer name that begins the
    // same.
    if (name.size() != 14 || strncasecmp(name.data(), "Content-Length", 14) != 0) continue;
    if (length != nullptr) return "more than one Content-Length";
    length = &value;
  }
  if (length == nullptr) return "no Content-Length";
  // Nineteen digits always fit in 64 bits (the largest value has twenty), so stoull cannot throw.
  if (!isDigits(*length) || length->size() > 19) return "a Content-Length that is no number";
  *blockLength = std::stoull(*length);
  if (*blockLength > maxBlock) return "a block of " + *length + " bytes, more than this reader takes";
  return std::nullopt;
}

}  // namespace

WarcReader::WarcReader(const ByteSource& source, uint64_t offset, uint64_t maxRecordBytes)
    : source_(source), maxRecordBytes_(maxRecordBytes), bufferOffset_(offset), position_(offset) {}

WarcReader::~WarcReader() {
  if (inflating_) inflateEnd(&stream_);
}

std::string_view WarcReader::held() const {
  return std::string_view(buffer_).substr(static_cast<size_t>(position_ - bufferOffset_));
}

// Reading shifts and may move buffer_, so a view taken from held() earlier must not be used after
// this call. When the input ends first, the bytes that were there are still held.
bool WarcReader::hold(size_t wanted) {
  while (held().size() < wanted) {
    if (atEnd_ || failed_) return false;
    // What has been used goes first, so that only one record's bytes stay.
    buffer_.erase(0, static_cast<size_t>(position_ - bufferOffset_));
    bufferOffset_ = position_;
    const size_t have = buffer_.size();
    const size_t more = std::max(kReadSize, wanted - have);
    buffer_.resize(have + more);
    size_t got = 0;
    Status read = source_.readAt(bufferOffset_ + have, buffer_.data() + have, more, &got);
    buffer_.resize(have + got);
    if (!read.ok()) {
      status_ = read;
      failed_ = true;
      return false;
    }
    // A short read is not yet the end: only a read of no bytes is, and until then the loop asks
    // again.
    if (got == 0) atEnd_ = true;
  }
  return true;
}

void WarcReader::consume(size_t bytes) { position_ += bytes; }

// The first error stays. Records queued from a damaged member are dropped, even those found whole
// before the damage.
bool WarcReader::fail(uint64_t offset, const std::string& what) {
  if (!failed_) status_ = Status::Corrupt("at offset " + std::to_string(offset) + ": " + what);
  failed_ = true;
  queued_.clear();
  return false;
}

bool WarcReader::next(WarcRecord* record) {
  if (failed_) return false;
  if (kind_ == Kind::kUnknown) {
    // One byte alone is taken as plain; none is an empty archive, which ends with status_ as it
    // was.
    hold(2);
    if (failed_) return false;
    if (held().empty()) return false;
    kind_ = held().size() >= 2 && held()[0] == '\x1f' && held()[1] == '\x8b' ? Kind::kGzip : Kind::kPlain;
  }
  if (kind_ == Kind::kPlain) return nextPlain(record);
  // A member that inflates to nothing queues no record, so the next one is tried.
  while (queued_.empty()) {
    if (!readMember()) return false;
  }
  *record = std::move(queued_.front());
  queued_.pop_front();
  return true;
}

bool WarcReader::nextPlain(WarcRecord* record) {
  if (!hold(1)) return false;  // the end, or a failed read
  const uint64_t start = position_;
  // What is no WARC record is told at once, not after looking for the end
  // of its header.
  constexpr std::string_view kVersionStart = "WARC/";
  hold(kVersionStart.size());
  if (failed_) return false;
  // An input that ends after WAR still passes here and is told below as cut short; HTTP/ is
  // refused.
  if (!kVersionStart.starts_with(held().substr(0, kVersionStart.size()))) return fail(start, "no WARC version line");
  size_t headEnd = std::string_view::npos;
  for (size_t scanned = 0;;) {
    std::string_view bytes = held();
    headEnd = bytes.find(kHeadEnd, scanned);
    if (headEnd != std::string_view::npos) break;
    if (bytes.size() > kMaxHeaderBytes) return fail(start, "a header longer than this reader takes");
    // The four bytes of kHeadEnd may lie across two reads, so the last three are searched again:
    // after 65536 bytes the search goes on from 65533.
    scanned = bytes.size() < 3 ? 0 : bytes.size() - 3;
    if (!hold(bytes.size() + 1)) return failed_ ? false : fail(start, "a record cut short in its header");
  }
  const size_t headLength = headEnd + kHeadEnd.size();
  uint64_t blockLength = 0;
  if (auto error = parseHead(held().substr(0, headLength), maxRecordBytes_, record, &blockLength))
    return fail(start, *error);
  // A head of 31 bytes with Content-Length: 3 makes 31 + 3 + 4 = 38.
  const size_t total = headLength + static_cast<size_t>(blockLength) + kHeadEnd.size();
  if (!hold(total)) return failed_ ? false : fail(start, "a record cut short in its block");
  std::string_view bytes = held();
  if (bytes.substr(total - kHeadEnd.size(), kHeadEnd.size()) != kHeadEnd)
    return fail(start, "a block not followed by two CRLFs");
  record->block.assign(bytes.substr(headLength, static_cast<size_t>(blockLength)));
  record->offset = start;
  record->end = start + total;
  consume(total);
  return true;
}

bool WarcReader::readMember() {
  if (!hold(1)) return false;  // the end, or a failed read
  const uint64_t start = position_;
  if (!hold(2) || held()[0] != '\x1f' || held()[1] != '\x8b') {
    return failed_ ? false : fail(start, "no gzip member starts here");
  }
  if (!inflating_) {
    // 31 is the largest window, 15, plus 16 for the gzip wrapper, whose checksum and length zlib
    // then verifies. Later members reuse the stream through inflateReset.
    if (inflateInit2(&stream_, 31) != Z_OK) return fail(start, "cannot start inflating");
    inflating_ = true;
  } else if (inflateReset(&stream_) != Z_OK) {
    return fail(start, "cannot start inflating");
  }
  // The most a member may inflate to: one record as large as may be read.
  const uint64_t maxMember = maxRecordBytes_ + kMaxHeaderBytes + kHeadEnd.size();
  std::string member;
  bool outputFull = false;
  for (;;) {
    // A full output may mean that zlib still has more to give from input it already took, so
    // inflate is called again before new input is asked for.
    if (held().empty() && !outputFull && !hold(1)) {
      return failed_ ? false : fail(start, "a gzip member cut short");
    }
    std::string_view input = held();
    char output[kReadSize];
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    // avail_in may be narrower than size_t, so one call gets at most 1 << 30 bytes; the rest stays
    // held for the next.
    stream_.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), size_t{1} << 30));
    stream_.next_out = reinterpret_cast<Bytef*>(output);
    stream_.avail_out = sizeof output;
    const uInt given = stream_.avail_in;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    // Only what inflate used is consumed: bytes after the member's end stay, and position_ is then
    // where the next member starts.
    consume(given - stream_.avail_in);
    const size_t produced = sizeof output - stream_.avail_out;
    // Tested before the append, so that member never grows past maxMember.
    if (member.size() + produced > maxMember) return fail(start, "a gzip member larger than this reader takes");
    member.append(output, produced);
    outputFull = stream_.avail_out == 0;
    if (result == Z_STREAM_END) break;
    if (result == Z_OK) continue;
    if (result == Z_BUF_ERROR) {
      outputFull = false;  // no progress without more input
      continue;
    }
    return fail(start, "damaged gzip data");
  }
  const uint64_t end = position_;
  std::string_view text = member;
  while (!text.empty()) {
    WarcRecord record;
    const size_t headEnd = text.find(kHeadEnd);
    if (headEnd == std::string_view::npos) return fail(start, "a record cut short in its gzip member");
    const size_t headLength = headEnd + kHeadEnd.size();
    uint64_t blockLength = 0;
    if (auto error = parseHead(text.substr(0, headLength), maxRecordBytes_, &record, &blockLength))
      return fail(start, *error);
    // headLength lies within text, so the subtraction cannot wrap.
    if (blockLength + kHeadEnd.size() > text.size() - headLength)
      return fail(start, "a record cut short in its gzip member");
    const size_t blockEnd = headLength + static_cast<size_t>(blockLength);
    if (text.substr(blockEnd, kHeadEnd.size()) != kHeadEnd) return fail(start, "a block not followed by two CRLFs");
    record.block.assign(text.substr(headLength, static_cast<size_t>(blockLength)));
    // Records that share a member all get its start and its end.
    record.offset = start;
    record.end = end;
    queued_.push_back(std::move(record));
    text.remove_prefix(blockEnd + kHeadEnd.size());
  }
  return true;
}
