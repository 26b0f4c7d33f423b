/*
 * Turns the raw text of an archived HTTP answer into a status, header fields and a body, and cuts
 * a URL down to its request target. The parser moves one offset through the block: nextLine takes
 * it past the status line and the header lines up to the blank one, and what is left is the body.
 * A chunked transfer coding met among the headers sends that body through joinedChunks.
 */
#include "site/archived_response.h"

#include <charconv>

#include "util/ascii_text.h"

namespace {

// A kept Transfer-Encoding would announce chunk framing that joinedChunks has already taken out of
// the body.
bool isConnectionHeader(std::string_view name) {
  for (std::string_view own : {"Connection", "Keep-Alive", "Transfer-Encoding", "Content-Length"})
    if (equalsIgnoringCase(name, own)) return true;
  return false;
}

// The next line of text from *at on, without its CRLF or LF; false when no
// line end is left.
bool nextLine(std::string_view text, size_t* at, std::string_view* line) {
  const size_t end = text.find('\n', *at);
  // Text after the last LF is not a line; at and line then stay as they were.
  if (end == std::string_view::npos) return false;
  *line = text.substr(*at, end - *at);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  *at = end + 1;
  return true;
}

// The chunks of a chunked body joined, or nothing when it does not read as
// chunks to its last one.
std::optional<std::string> joinedChunks(std::string_view body) {
  std::string joined;
  size_t at = 0;
  for (;;) {
    std::string_view line;
    if (!nextLine(body, &at, &line)) return std::nullopt;
    std::string_view size = trimBlanks(line.substr(0, line.find(';')));
    uint64_t length = 0;
    auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), length, 16);
    // The whole size must be hexadecimal digits: "5g" stops short of the end, and a number too
    // large for 64 bits sets error.
    if (size.empty() || error != std::errc() || end != size.data() + size.size()) return std::nullopt;
    if (length == 0) return joined;  // trailer fields, if any, are not kept
    // Compared by subtraction, since at + length could wrap round for a huge length; at never
    // exceeds the body's size here.
    if (length > body.size() - at) return std::nullopt;
    joined.append(body.substr(at, length));
    at += length;
    if (body.substr(at, 2) == "\r\n") {
      at += 2;
    } else if (body.substr(at, 1) == "\n") {
      at += 1;
    } else {
      return std::nullopt;
    }
  }
}

}  // namespace

Status parseArchivedResponse(std::string_view block, ArchivedResponse* response) {
  size_t at = 0;
  std::string_view statusLine;
  if (!nextLine(block, &at, &statusLine)) return Status::Corrupt("no HTTP status line");
  // "HTTP/1.1 200 OK": the version, a space, three digits, then a space or
  // the line's end.
  const size_t space = statusLine.find(' ');
  // In "HTTP/1.1 302" the space is at 8 and the size is 12, just enough; in "HTTP/1.1 2000 OK" a
  // digit stands at 12, where only a space may.
  if (statusLine.substr(0, 5) != "HTTP/" || space == std::string_view::npos || statusLine.size() < space + 4 ||
      (statusLine.size() > space + 4 && statusLine[space + 4] != ' '))
    return Status::Corrupt("no HTTP status line");
  std::string_view code = statusLine.substr(space + 1, 3);
  int status = 0;
  auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
  if (error != std::errc() || end != code.data() + code.size() || status < 100 || status > 599)
    return Status::Corrupt("no HTTP status line");
  // The response is written from here on, before the header lines are checked, so its content
  // counts only when Ok is returned.
  response->status = status;
  response->headers.clear();
  bool chunked = false;
  for (;;) {
    std::string_view line;
    if (!nextLine(block, &at, &line)) return Status::Corrupt("HTTP header lines without the blank line after them");
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Status::Corrupt("an HTTP header line that is no field");
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimBlanks(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "Transfer-Encoding") && equalsIgnoringCase(value, "chunked")) chunked = true;
    if (!isConnectionHeader(name)) response->headers.emplace_back(std::string(name), std::string(value));
  }
  std::string_view body = block.substr(at);
  std::optional<std::string> joined = chunked ? joinedChunks(body) : std::nullopt;
  response->body = joined ? std::move(*joined) : std::string(body);
  return Status::Ok();
}

std::optional<std::string> targetOfUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view name = url.substr(0, scheme);
  if (!equalsIgnoringCase(name, "http") && !equalsIgnoringCase(name, "https")) return std::nullopt;
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find('#'));
  const size_t start = rest.find_first_of("/?");
  if (start == std::string_view::npos) return std::string("/");
  std::string target(rest.substr(start));
  if (target.front() == '?') target.insert(0, "/");
  return target;
}
