#include "crawler/text_helpers.h"

#include <cstdarg>
#include <cstdio>

#include "util/whole_number.h"

namespace {

// White space of the "C" locale, for a byte taken as unsigned.
bool isWhiteSpace(unsigned char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

void formatString(std::string* out, const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  va_list retry;
  va_copy(retry, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) {
    out->clear();
  } else if (static_cast<size_t>(length) < sizeof buffer) {
    out->assign(buffer, length);
  } else {
    out->assign(length + 1, '\0');
    std::vsnprintf(out->data(), out->size(), format, retry);
    out->resize(length);
  }
  va_end(retry);
}

void readLineAt(const std::string& page, size_t pos, std::string* out) {
  size_t end = page.find('\n', pos);
  out->assign(page, pos, end == std::string::npos ? std::string::npos : end - pos);
}

std::optional<int32_t> lineNumberAt(const std::string& page, size_t pos) {
  const LeadingNumber number = readLeadingNumber(std::string_view(page).substr(pos), true);
  if (number.outOfRange) return std::nullopt;
  return number.value;
}

void skipLine(const std::string& page, size_t* pos) {
  size_t end = page.find('\n', *pos);
  *pos = end == std::string::npos ? page.size() : end + 1;
}

void trimLeft(std::string* text) {
  size_t first = 0;
  while (first < text->size() && isWhiteSpace((*text)[first])) ++first;
  text->erase(0, first);
}

void trimRight(std::string* text) {
  size_t end = text->size();
  while (end > 0 && isWhiteSpace((*text)[end - 1])) --end;
  text->resize(end);
}
