#include "site/credentials.h"

#include <algorithm>

#include "site/cookie_header.h"

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Reading through volatile keeps the compiler from ending the loop early.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  size_t length = std::max(a.size(), b.size());
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference = difference | (x ^ y);
  }
  return difference == 0;
}

bool carriesLogin(const Credentials& credentials, std::string_view cookieHeader) {
  auto email = cookieValue(cookieHeader, kEmailCookie);
  auto password = cookieValue(cookieHeader, kPasswordCookie);
  if (!email || !password) return false;
  bool emailMatches = *email == credentials.email;
  bool passwordMatches = constantTimeEquals(*password, credentials.password);
  return emailMatches && passwordMatches;
}
