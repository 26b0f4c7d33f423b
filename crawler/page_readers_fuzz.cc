// Fuzz target: the profile and friends page readers on arbitrary page text.

#include <cstdint>
#include <string>

#include "crawler/page_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  ProfilePage profile = readProfilePage(page);
  if (profile.read == ProfileRead::kRead && profile.name.find('\n') != std::string::npos) {
    __builtin_trap();  // a name never spans lines
  }
  std::vector<int32_t> friends;
  FriendsPage read = readFriendsPage(page, &friends);
  if (read.markers != static_cast<int>(friends.size()) + read.outOfRange) __builtin_trap();
  return 0;
}
