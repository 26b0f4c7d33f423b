// Fuzz target: the profile and friends page readers on arbitrary page text.

#include <cstdint>
#include <string>

#include "crawler/page_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  Person person;
  if (readProfilePage(page, &person) == ProfileRead::kRead && person.name.find('\n') != std::string::npos) {
    __builtin_trap();  // a name never spans lines
  }
  std::vector<int32_t> friends;
  if (readFriendsPage(page, &friends) != static_cast<int>(friends.size())) __builtin_trap();
  return 0;
}
