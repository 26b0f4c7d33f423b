#include "archive/gzip_member.h"

namespace {

// windowBits of 15 with 16 added: a gzip header and trailer around the
// deflate stream.
constexpr int kGzipWindowBits = 31;
constexpr int kMemLevel = 8;
// The most bytes handed to zlib at once: its counts are 32 bits wide.
constexpr size_t kMaxStep = size_t{1} << 30;

}  // namespace

GzipCompressor::GzipCompressor(int level) {
  ready_ = deflateInit2(&stream_, level, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipCompressor::~GzipCompressor() {
  if (ready_) deflateEnd(&stream_);
}

Status GzipCompressor::appendMember(std::initializer_list<std::string_view> pieces, std::string* out) {
  if (!ready_ || deflateReset(&stream_) != Z_OK) return Status::IOError("cannot start a gzip member");
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  const size_t start = out->size();
  // Room for the whole member at once in most cases; more is made when not.
  out->resize(start + deflateBound(&stream_, total < kMaxStep ? total : kMaxStep));
  size_t produced = start;
  // One call of deflate with the input it has; false when zlib refuses.
  auto step = [&](int flush, int* result) {
    if (produced == out->size()) out->resize(out->size() + out->size() / 2 + 4096);
    const size_t room = out->size() - produced;
    stream_.next_out = reinterpret_cast<Bytef*>(out->data() + produced);
    stream_.avail_out = static_cast<uInt>(room < kMaxStep ? room : kMaxStep);
    const uInt before = stream_.avail_out;
    *result = deflate(&stream_, flush);
    produced += before - stream_.avail_out;
    return *result != Z_STREAM_ERROR;
  };
  auto fail = [&] {
    out->resize(start);
    return Status::IOError("cannot compress a gzip member");
  };
  int result = Z_OK;
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const size_t size = piece.size() < kMaxStep ? piece.size() : kMaxStep;
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      stream_.avail_in = static_cast<uInt>(size);
      while (stream_.avail_in > 0) {
        if (!step(Z_NO_FLUSH, &result)) return fail();
      }
      piece.remove_prefix(size);
    }
  }
  while (result != Z_STREAM_END) {
    if (!step(Z_FINISH, &result)) return fail();
  }
  out->resize(produced);
  return Status::Ok();
}
