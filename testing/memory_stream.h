#ifndef QUORVALE_TESTING_MEMORY_STREAM_H_
#define QUORVALE_TESTING_MEMORY_STREAM_H_

#include <cstdio>
#include <cstdlib>
#include <string>

// A FILE* that writes into memory, for tests that check printed text.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* file() { return file_; }

  // Everything written so far.
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

#endif  // QUORVALE_TESTING_MEMORY_STREAM_H_
