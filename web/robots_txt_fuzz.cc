// Fuzz target: the robots.txt reader and its matcher. The input's first line
// is a path to decide, the rest a robots.txt.

#include <cstdint>
#include <string>
#include <string_view>

#include "web/robots_txt.h"

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// path with every byte outside its escapes written as an escape: the same
// address.
std::string escapeEvery(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) {
      escaped += path.substr(i, 3);
      i += 2;
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view path = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const RobotsRules rules = parseRobotsTxt(text, "mirelt");
  const bool allowed = rules.allowed(path);
  if (!rules.allowed("/robots.txt")) __builtin_trap();
  if (std::optional<int64_t> delay = rules.crawlDelayMs(); delay && (*delay < 0 || *delay > kMaxCrawlDelayMs))
    __builtin_trap();
  // Letter case of the product token does not matter, nor which of its
  // octets the path spells as escapes.
  if (parseRobotsTxt(text, "MIRELT").allowed(path) != allowed) __builtin_trap();
  if (rules.allowed(escapeEvery(path)) != allowed) __builtin_trap();
  if (allowed != !rules.disallowedBy(path)) __builtin_trap();
  // Nor which line ends the file uses (away from the size limit).
  if (text.size() * 2 < kMaxRobotsTxtBytes) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (parseRobotsTxt(crlf, "mirelt").allowed(path) != allowed) __builtin_trap();
  }

  RobotsGate gate;
  if (!RobotsGate::fromAnswer({200, text, "", false}, "mirelt", &gate).ok()) __builtin_trap();
  // A path with a fragment is decided without it.
  if (path.substr(0, 1) == "/" && gate.allowed(path) != rules.allowed(path.substr(0, path.find('#')))) __builtin_trap();
  return 0;
}
