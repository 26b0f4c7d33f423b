#ifndef QUORVALE_ARCHIVE_GZIP_MEMBER_H_
#define QUORVALE_ARCHIVE_GZIP_MEMBER_H_

#include <zlib.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "util/status.h"

// Compresses texts each into a gzip member of its own (RFC 1952), so that a
// reader can start inflating at the first byte of any of them. One
// compressor makes any number of members; it is used by one thread at a time.
class GzipCompressor {
 public:
  // level is zlib's: 0 (stored) to 9 (smallest), or Z_DEFAULT_COMPRESSION.
  explicit GzipCompressor(int level = Z_DEFAULT_COMPRESSION);
  ~GzipCompressor();
  GzipCompressor(const GzipCompressor&) = delete;
  GzipCompressor& operator=(const GzipCompressor&) = delete;

  // Appends the member that holds pieces, one after another, to *out.
  Status appendMember(std::initializer_list<std::string_view> pieces, std::string* out);

 private:
  z_stream stream_{};
  bool ready_ = false;  // deflateInit2 succeeded
};

#endif  // QUORVALE_ARCHIVE_GZIP_MEMBER_H_
