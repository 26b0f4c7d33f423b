#ifndef QUORVALE_SITE_ARCHIVED_RESPONSE_H_
#define QUORVALE_SITE_ARCHIVED_RESPONSE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/status.h"

// An HTTP answer as a web archive's response record holds it, made ready to
// be sent again.
struct ArchivedResponse {
  int status = 0;
  // The header fields as archived but those of the connection (Connection,
  // Keep-Alive, Transfer-Encoding, Content-Length), which the server sends
  // its own of.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body as archived, but without a chunked transfer's framing.
  std::string body;
};

// Reads the block of a response record (application/http; msgtype=response):
// a status line "HTTP/x.y NNN reason", header lines ended by CRLF (or LF
// alone), a blank line, and the body. A body that its Transfer-Encoding
// says is chunked is joined from its chunks; when its framing does not
// read as chunks, it is kept as archived. Gives Corrupt, saying what is
// wrong, for a block that is no HTTP answer.
Status parseArchivedResponse(std::string_view block, ArchivedResponse* response);

// The target (path and query) of an absolute http or https URL, as its
// request line asks for it: "http://host:8080/user.jsp?id=5" gives
// "/user.jsp?id=5", "http://host" "/"; any fragment is left out. Nothing
// for what is no such URL.
std::optional<std::string> targetOfUrl(std::string_view url);

#endif  // QUORVALE_SITE_ARCHIVED_RESPONSE_H_
