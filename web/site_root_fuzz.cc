// Fuzz target: the site root reader on arbitrary URLs, and the origin check
// of addresses on the root it accepted.

#include <cstdint>
#include <string>

#include "web/site_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  SiteRoot root;
  if (!root.set(text).ok()) {
    // A refused root leaves none.
    if (!root.siteRoot().empty()) __builtin_trap();
    return 0;
  }
  const std::string& accepted = root.siteRoot();
  if (!accepted.starts_with("http://") && !accepted.starts_with("https://")) __builtin_trap();
  if (accepted.ends_with("/")) __builtin_trap();
  // The pages of the root belong to its origin; its origin is a prefix.
  if (!root.isSiteOrigin(accepted + "/user.jsp?id=1")) __builtin_trap();
  if (!accepted.starts_with(root.siteOrigin())) __builtin_trap();
  // Reading the accepted root again gives the same root.
  SiteRoot again;
  if (!again.set(accepted).ok() || again.siteRoot() != accepted) __builtin_trap();
  return 0;
}
