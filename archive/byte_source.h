#ifndef QUORVALE_ARCHIVE_BYTE_SOURCE_H_
#define QUORVALE_ARCHIVE_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/status.h"

// Bytes that a reader takes from anywhere in them: a file, or bytes held in
// memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to size bytes from offset on into data; *got is 0 only at the
  // end. Safe to call from several threads at once.
  virtual Status readAt(uint64_t offset, char* data, size_t size, size_t* got) const = 0;
};

// Bytes in memory, which the caller keeps alive while this lives.
class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  Status readAt(uint64_t offset, char* data, size_t size, size_t* got) const override;

 private:
  std::string_view bytes_;
};

// The bytes of a file, read with pread(2).
class FileBytes : public ByteSource {
 public:
  FileBytes() = default;
  // Reads an open descriptor, which the caller keeps open while this lives.
  explicit FileBytes(int fd) : fd_(fd) {}
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Opens path for reading, closed when this is destroyed. Called once, on a
  // FileBytes made without a descriptor.
  Status open(const std::string& path);
  Status readAt(uint64_t offset, char* data, size_t size, size_t* got) const override;

 private:
  int fd_ = -1;
  bool owned_ = false;
};

#endif  // QUORVALE_ARCHIVE_BYTE_SOURCE_H_
