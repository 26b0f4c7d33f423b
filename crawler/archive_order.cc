/*
 * Hands each exchange given to add straight to archive_, and keeps robots.txt exchanges in
 * waiting_ until add meets their origin. A target on that origin releases them before the exchange
 * itself, a redirect there after it. Exchanges still waiting when the object is destroyed are
 * dropped.
 */
#include "crawler/archive_order.h"

#include <optional>
#include <string_view>
#include <utility>

#include "web/header_line.h"
#include "web/robots_origin.h"
#include "web/url.h"

namespace {

// The origin that the answer in head redirects to, if it is a redirect
// with a usable target.
std::optional<std::string> redirectOrigin(const std::string& url, std::string_view head) {
  // "HTTP/1.1 302 Found": a status of 3xx.
  const size_t status = head.find(' ');
  if (status == std::string_view::npos || status + 1 >= head.size() || head[status + 1] != '3') return std::nullopt;
  for (size_t at = 0; at < head.size();) {
    size_t end = head.find('\n', at);
    if (end == std::string_view::npos) end = head.size();
    // On a last line without a newline the length runs one past the end, and substr cuts it short.
    if (std::optional<std::string_view> location = headerValue(head.substr(at, end + 1 - at), "Location")) {
      std::optional<std::string> target = resolveUrl(url, std::string(*location));
      return target ? robotsOriginOf(*target) : std::nullopt;
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

void ArchiveOrder::add(TransferBytes bytes) {
  if (!waiting_.empty()) {
    if (std::optional<std::string> origin = robotsOriginOf(bytes.targetUri)) release(*origin);
  }
  // Worked out before the move below, which gives bytes away; with nothing waiting, the head is
  // not parsed.
  std::optional<std::string> sentTo =
      waiting_.empty() ? std::nullopt : redirectOrigin(bytes.targetUri, bytes.responseHead);
  archive_(std::move(bytes));
  if (sentTo) release(*sentTo);
}

void ArchiveOrder::holdRobotsTxt(const std::string& origin, TransferBytes bytes) {
  waiting_[origin].push_back(std::move(bytes));
}

void ArchiveOrder::release(const std::string& origin) {
  auto found = waiting_.find(origin);
  if (found == waiting_.end()) return;
  // Leaves the map before archive_ runs, so no entry can be released twice.
  std::vector<TransferBytes> held = std::move(found->second);
  waiting_.erase(found);
  for (TransferBytes& bytes : held) archive_(std::move(bytes));
}
