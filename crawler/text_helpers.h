#ifndef QUORVALE_CRAWLER_TEXT_HELPERS_H_
#define QUORVALE_CRAWLER_TEXT_HELPERS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Replaces *out with the printf-style formatted text, however long.
void formatString(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaces *out with the page's bytes from pos up to the next line feed or
// the end of the page. The caller guarantees pos <= page.size().
void readLineAt(const std::string& page, size_t pos, std::string* out);

// Converts the text of the line at pos by the atoi rules without copying
// it: white space (other than the line feed that ends the line), an optional
// sign and the decimal digits after it; text without digits gives 0. Returns
// nothing when the number lies outside the signed 32-bit range. The caller
// guarantees pos <= page.size().
std::optional<int32_t> lineNumberAt(const std::string& page, size_t pos);

// Moves *pos just past the next line feed at or after it, or to the end of
// the page when none follows.
void skipLine(const std::string& page, size_t* pos);

// Remove space, tab, line feed, vertical tab, form feed and carriage return
// from the start or the end of the string. Bytes 128 to 255 are never white
// space.
void trimLeft(std::string* text);
void trimRight(std::string* text);

#endif  // QUORVALE_CRAWLER_TEXT_HELPERS_H_
