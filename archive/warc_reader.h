#ifndef QUORVALE_ARCHIVE_WARC_READER_H_
#define QUORVALE_ARCHIVE_WARC_READER_H_

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "archive/byte_source.h"
#include "archive/warc_record.h"
#include "util/status.h"

// One record of a WARC file as read.
struct WarcRecord {
  // Where the record starts: in a .warc.gz the first byte of the gzip member
  // that holds it, in a .warc its own first byte. A reader started there
  // reads it first (after any records before it in the same member).
  uint64_t offset = 0;
  // Where what holds it ends: its gzip member, or the record itself.
  uint64_t end = 0;
  std::string version;  // the version line, such as "WARC/1.1"
  WarcFields fields;    // as written, a folded value joined with one space
  std::string block;

  // The value of the first field called name (in any case), or null.
  const std::string* field(std::string_view name) const { return findField(fields, name); }
};

// Reads the records of a WARC file one after another, from a .warc.gz
// (gzip members, each holding whole records, as archives write them: one
// record a member) or from a plain .warc; which one is told by the first
// bytes. Damaged input of any kind ends the reading with a Corrupt status,
// whose message names the offset; it never crashes, and never holds more
// than one gzip member's or record's bytes (at most maxRecordBytes of block).
class WarcReader {
 public:
  static constexpr uint64_t kDefaultMaxRecordBytes = uint64_t{1} << 30;
  // The most bytes of a record's header.
  static constexpr size_t kMaxHeaderBytes = size_t{1} << 20;

  // Reads source from offset on. The caller keeps source alive while this
  // lives.
  explicit WarcReader(const ByteSource& source, uint64_t offset = 0, uint64_t maxRecordBytes = kDefaultMaxRecordBytes);
  ~WarcReader();
  WarcReader(const WarcReader&) = delete;
  WarcReader& operator=(const WarcReader&) = delete;

  // The next record into *record; false at the end of the input, or on
  // damage or a failed read (then status() says which).
  bool next(WarcRecord* record);
  const Status& status() const { return status_; }

 private:
  enum class Kind { kUnknown, kGzip, kPlain };

  // The unread bytes held, from position_ on.
  std::string_view held() const;
  // Reads until at least wanted bytes are held from position_ on; false when
  // the input ends first (or a read fails: status_ then says so).
  bool hold(size_t wanted);
  void consume(size_t bytes);
  bool fail(uint64_t offset, const std::string& what);
  bool nextPlain(WarcRecord* record);
  // Inflates the next gzip member and queues its records; false at the end
  // or on damage.
  bool readMember();

  const ByteSource& source_;
  uint64_t maxRecordBytes_;
  Kind kind_ = Kind::kUnknown;
  Status status_ = Status::Ok();
  bool failed_ = false;
  std::string buffer_;     // raw bytes read, from bufferOffset_ on
  uint64_t bufferOffset_;  // where buffer_ starts in the input
  uint64_t position_;      // the next raw byte not used
  bool atEnd_ = false;     // the source has given its last byte
  z_stream stream_{};
  bool inflating_ = false;         // stream_ was set up
  std::deque<WarcRecord> queued_;  // the records of the member last inflated, not yet given
};

#endif  // QUORVALE_ARCHIVE_WARC_READER_H_
