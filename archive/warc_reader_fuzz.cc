// Fuzz target: the WARC reader on arbitrary bytes, plain or gzip members.

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/warc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemoryBytes source(bytes);
  // A small bound on a record, so that a gzip bomb is refused quickly.
  WarcReader reader(source, 0, 1 << 20);
  WarcRecord record;
  uint64_t offset = 0, end = 0;
  while (reader.next(&record)) {
    // Each record lies within the input, after the one before or in the
    // same gzip member, and its block is as long as its header says.
    if (record.offset >= record.end || record.end > size) __builtin_trap();
    const bool sameMember = record.offset == offset && record.end == end && end != 0;
    if (!sameMember && record.offset < end) __builtin_trap();
    const std::string* length = record.field("Content-Length");
    if (length == nullptr || std::stoull(*length) != record.block.size()) __builtin_trap();
    offset = record.offset;
    end = record.end;
  }
  if (reader.status().ok() == false && !reader.status().isCorrupt()) __builtin_trap();
  return 0;
}
