#ifndef QUORVALE_STORAGE_TEXT_CHUNK_H_
#define QUORVALE_STORAGE_TEXT_CHUNK_H_

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// A piece of an export's text made in memory, with the appends of
// AtomicFile, to be written out whole later.
class TextChunk {
 public:
  void append(std::string_view bytes) { text_.append(bytes); }
  void append(char byte) { text_.push_back(byte); }
  // Writes the number as "%d" prints it.
  void appendNumber(int32_t value) {
    char digits[11];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }

  std::string_view text() const { return text_; }
  // Empties the chunk and gives back the memory it held.
  void release() { std::string().swap(text_); }

 private:
  std::string text_;
};

#endif  // QUORVALE_STORAGE_TEXT_CHUNK_H_
