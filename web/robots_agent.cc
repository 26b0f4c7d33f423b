#include "web/robots_agent.h"

namespace {

bool isTokenChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

}  // namespace

std::string_view productTokenOf(std::string_view userAgent) {
  size_t end = 0;
  while (end < userAgent.size() && isTokenChar(userAgent[end])) ++end;
  return userAgent.substr(0, end);
}

bool isProductToken(std::string_view token) { return !token.empty() && productTokenOf(token).size() == token.size(); }
