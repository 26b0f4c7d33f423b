// Fuzz target: the site's replay of a web archive on arbitrary bytes: the
// archive read and indexed, then every answer found read again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "site/warc_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WarcReplay replay;
  if (!replay.addSource(std::make_unique<MemoryBytes>(bytes), "fuzz").ok()) return 0;
  // What was indexed reads back; the usual targets, archived or not, too.
  for (std::string target : {"/", "/robots.txt", "/user.jsp?id=1", "/friends.jsp?id=1&start=0"}) {
    std::optional<ArchivedResponse> response;
    if (!replay.find(target, &response).ok()) __builtin_trap();
    if (response && (response->status < 100 || response->status > 599)) __builtin_trap();
  }
  if (replay.firstProfile() != 0) {
    std::optional<ArchivedResponse> response;
    if (!replay.find("/user.jsp?id=" + std::to_string(replay.firstProfile()), &response).ok() || !response)
      __builtin_trap();
  }
  return 0;
}
