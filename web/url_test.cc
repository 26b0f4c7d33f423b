#include "web/url.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlTest, ResolvesReferencesAgainstBase) {
  struct Case {
    const char* reference;
    const char* resolved;
  };
  const std::string base = "http://127.0.0.1:8080/dir/page?x=1";
  for (const Case& c : {
           Case{"/a", "http://127.0.0.1:8080/a"},
           Case{"b", "http://127.0.0.1:8080/dir/b"},
           Case{"../c", "http://127.0.0.1:8080/c"},
           Case{"?q=2", "http://127.0.0.1:8080/dir/page?q=2"},
           Case{"//other:81/z", "http://other:81/z"},
           Case{"https://Host.example/p", "https://Host.example/p"},
           Case{"file:///etc/passwd", "file:///etc/passwd"},
           Case{"ftp://h/f", "ftp://h/f"},
       }) {
    EXPECT_EQ(resolveUrl(base, c.reference), std::optional<std::string>(c.resolved)) << c.reference;
  }
}

TEST(UrlTest, UnparsableGivesNothing) {
  EXPECT_FALSE(resolveUrl("http://h/", "mailto:a@b"));
  EXPECT_FALSE(resolveUrl("http://h/", "http://"));
  EXPECT_FALSE(resolveUrl("http://h/", "http://h:99999/"));
  EXPECT_FALSE(resolveUrl("not a url", "/a"));
}

TEST(UrlTest, OriginFillsDefaultPortAndIgnoresHostCase) {
  std::optional<Origin> plain = originOf("http://Example.COM/a");
  std::optional<Origin> explicitPort = originOf("http://example.com:80/b?c");
  ASSERT_TRUE(plain && explicitPort);
  EXPECT_EQ(plain->port, "80");
  EXPECT_TRUE(sameOrigin(*plain, *explicitPort));
  EXPECT_FALSE(sameOrigin(*originOf("http://example.com/"), *originOf("https://example.com/")));
  EXPECT_FALSE(sameOrigin(*originOf("http://example.com/"), *originOf("http://example.com:8080/")));
  EXPECT_FALSE(sameOrigin(*originOf("http://example.com/"), *originOf("http://www.example.com/")));
  EXPECT_FALSE(originOf("file:///etc/passwd"));
}

TEST(UrlTest, OnlyHttpAndHttpsAreWebUrls) {
  EXPECT_TRUE(isWebUrl("http://h/"));
  EXPECT_TRUE(isWebUrl("HTTPS://h:8443/x"));
  for (const char* url : {"ftp://h/", "file:///etc/passwd", "gopher://h/", "/relative", "mailto:a@b"}) {
    EXPECT_FALSE(isWebUrl(url)) << url;
  }
}

}  // namespace
