/*
 * Takes login values out of text bound for an archive: the cookies of an HTTP request and the
 * arguments of a command line. maskLoginCookies copies the request line by line up to the blank
 * line and passes what follows the colon of a Cookie line to maskedCookies, which rebuilds it pair
 * by pair. commandLineForArchive carries a flag from one argument to the next to know which to
 * mask, and sends the rest through shellWord, which picks one of three ways of writing a word.
 */
#include "archive/login_values.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "util/ascii_text.h"

namespace {

bool isLoginCookie(std::string_view name, const std::vector<std::string>& loginCookies) {
  for (const std::string& login : loginCookies)
    if (equalsIgnoringCase(name, login)) return true;
  return false;
}

// The value of a Cookie header ("a=1; b=2") with the login values replaced.
std::string maskedCookies(std::string_view value, const std::vector<std::string>& loginCookies) {
  std::string masked;
  for (;;) {
    const size_t end = value.find(';');
    std::string_view pair = value.substr(0, end);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && isLoginCookie(trimBlanks(pair.substr(0, equals)), loginCookies)) {
      // The white space around the value stays as it was.
      std::string_view rest = pair.substr(equals + 1);
      // For a value of blanks alone both searches find nothing, and first and after become
      // rest.size(): the blanks stay before the mark. For a five-character value with one blank
      // behind it, first is 0 and after is 5, so that blank is kept.
      const size_t first = std::min(rest.find_first_not_of(" \t"), rest.size());
      const size_t last = rest.find_last_not_of(" \t");
      const size_t after = last == std::string_view::npos ? rest.size() : last + 1;
      masked.append(pair.substr(0, equals + 1));
      masked.append(rest.substr(0, first));
      masked += kLoginMark;
      masked.append(rest.substr(after));
    } else {
      masked.append(pair);
    }
    if (end == std::string_view::npos) break;
    masked += ';';
    value.remove_prefix(end + 1);
  }
  return masked;
}

bool isPlainShellWord(std::string_view word) {
  // Written bare, an empty argument would vanish from the line; quoted it becomes ''.
  if (word.empty()) return false;
  for (unsigned char c : word) {
    if (!std::isalnum(c) && std::strchr("@%+=:,./_-", c) == nullptr) return false;
  }
  return true;
}

bool holdsControl(std::string_view word) {
  for (unsigned char c : word)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string shellWord(std::string_view word) {
  if (isPlainShellWord(word)) return std::string(word);
  if (!holdsControl(word)) {
    std::string quoted = "'";
    // Nothing can be escaped within single quotes, so a quote closes them, is written as \' and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "$'";
  // Unsigned, so that a byte from 0x80 up is not taken for a control character and c >> 4 stays an
  // index from 0 to 15.
  for (unsigned char c : word) {
    switch (c) {
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\'':
        quoted += "\\'";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          quoted += "\\x";
          quoted += kHex[c >> 4];
          quoted += kHex[c & 15];
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "'";
}

}  // namespace

std::string maskLoginCookies(std::string_view request, const std::vector<std::string>& loginCookies) {
  std::string masked;
  masked.reserve(request.size());
  size_t at = 0;
  while (at < request.size()) {
    size_t lineEnd = request.find('\n', at);
    lineEnd = lineEnd == std::string_view::npos ? request.size() : lineEnd + 1;
    std::string_view line = request.substr(at, lineEnd - at);
    at = lineEnd;
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
    // The blank line ends the head: the body is left as it is.
    if (content.empty()) {
      masked.append(line);
      break;
    }
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos || !equalsIgnoringCase(content.substr(0, colon), "Cookie")) {
      masked.append(line);
      continue;
    }
    masked.append(content.substr(0, colon + 1));
    masked += maskedCookies(content.substr(colon + 1), loginCookies);
    masked.append(line.substr(content.size()));
  }
  // Here at stands after the blank line, or at the end of a head that has none, and then this adds
  // nothing.
  masked.append(request.substr(at));
  return masked;
}

std::string commandLineForArchive(const std::vector<std::string>& arguments) {
  std::string line;
  // True while the argument at hand is to be masked. In -password -email x it is true at -email,
  // which is masked and clears it, so x is shown.
  bool loginValueNext = false;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += loginValueNext ? std::string(kLoginMark) : shellWord(argument);
    // A login value is never an option, whatever it looks like.
    loginValueNext = !loginValueNext && (argument == "-email" || argument == "-password");
  }
  return line;
}
