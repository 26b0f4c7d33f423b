/*
 * Checks robotsOriginOf on a table of URLs, from differing letter case and ports to texts that
 * have no origin.
 */
#include "web/robots_origin.h"

#include <gtest/gtest.h>

namespace {

// RFC 9309, §2.3: the rules belong to each scheme and authority.
TEST(RobotsOriginTest, OneSpellingOfEachSchemeAndAuthority) {
  // Port 80 is dropped for http and 443 for https, but 443 on http stays, as it is not that
  // scheme's default. An IPv6 host keeps its brackets.
  const struct {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"http://127.0.0.1:8080/user.jsp?id=5", "http://127.0.0.1:8080"},
      {"HTTP://Example.ORG/a/b", "http://example.org"},
      {"http://example.org:80/", "http://example.org"},
      {"https://example.org:443", "https://example.org"},
      {"https://example.org:8443/x#y", "https://example.org:8443"},
      {"http://example.org:443/", "http://example.org:443"},
      {"http://[::1]:9000/robots.txt", "http://[::1]:9000"},
      {"/user.jsp?id=5", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(robotsOriginOf(c.url), c.origin) << c.url;
}

}  // namespace
