#include "web/site_root.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteRootTest, NothingBelongsToTheSiteBeforeARootIsSet) {
  SiteRoot root;
  EXPECT_EQ(root.siteRoot(), "");
  for (const char* url : {"http://www.friendster.com/user.jsp?id=1", "/user.jsp?id=1", "http:///user.jsp"}) {
    EXPECT_FALSE(root.isSiteOrigin(url)) << url;
    EXPECT_FALSE(root.isPlainPage(url)) << url;
  }
}

TEST(SiteRootTest, AcceptsHttpAndHttpsRoots) {
  struct Case {
    const char* url;
    const char* root;
    const char* origin;
  };
  for (const Case& c : {
           Case{"http://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
           Case{"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
           Case{"http://host:8080/mirror", "http://host:8080/mirror", "http://host:8080"},
           Case{"http://host:8080/mirror/", "http://host:8080/mirror", "http://host:8080"},
           Case{"https://www.example.com", "https://www.example.com", "https://www.example.com"},
           Case{"HTTP://Site.Example/a/b/", "http://Site.Example/a/b", "http://Site.Example"},
           Case{"https://[::1]:8443/", "https://[::1]:8443", "https://[::1]:8443"},
       }) {
    SiteRoot root;
    Status status = root.set(c.url);
    ASSERT_TRUE(status.ok()) << c.url << ": " << status.message();
    EXPECT_EQ(root.siteRoot(), c.root) << c.url;
    EXPECT_EQ(root.siteOrigin(), c.origin) << c.url;
  }
}

TEST(SiteRootTest, RefusesEverythingElseAndKeepsTheRoot) {
  SiteRoot root;
  ASSERT_TRUE(root.set("http://kept.example:81/base").ok());
  for (const char* url : {"ftp://host/", "file:///etc/passwd", "gopher://host/", "http://", "http:///path",
                          "http:/host", "http://user:secret@host/", "http://user@host/", "http://host/?q=1",
                          "http://host/#top", "http://host:99999/", "127.0.0.1:8080", "www.example.com", "garbage", "",
                          "http://host name/", "http://127.%30.1:8080/", "http://h%2fx/", "http:/%://host"}) {
    Status status = root.set(url);
    EXPECT_FALSE(status.ok()) << url;
    EXPECT_FALSE(status.message().empty()) << url;
    EXPECT_EQ(status.message().find("secret"), std::string::npos) << status.message();
    EXPECT_EQ(root.siteRoot(), "http://kept.example:81/base") << url;
    EXPECT_EQ(root.siteOrigin(), "http://kept.example:81") << url;
  }
}

TEST(SiteRootTest, OriginComparesSchemeHostIgnoringCaseAndPort) {
  struct Case {
    const char* root;
    const char* url;
    bool same;
  };
  for (const Case& c : {
           Case{"http://Site.example:8080/mirror", "http://site.example:8080/user.jsp?id=1", true},
           Case{"http://Site.example:8080/mirror", "http://SITE.EXAMPLE:8080/", true},
           Case{"http://Site.example:8080/mirror", "https://site.example:8080/", false},
           Case{"http://Site.example:8080/mirror", "http://site.example:8081/", false},
           Case{"http://Site.example:8080/mirror", "http://site.example/", false},
           Case{"http://Site.example:8080/mirror", "http://other.example:8080/", false},
           Case{"http://site.example", "http://site.example:80/x", true},
           Case{"https://site.example", "https://site.example:443/x", true},
           Case{"https://site.example", "http://site.example/x", false},
           Case{"http://site.example", "file:///site.example", false},
           Case{"http://site.example", "not a url", false},
       }) {
    SiteRoot root;
    ASSERT_TRUE(root.set(c.root).ok()) << c.root;
    EXPECT_EQ(root.isSiteOrigin(c.url), c.same) << c.root << " vs " << c.url;
  }
}

TEST(SiteRootTest, PlainPagesAreThoseAParserGivesBackUnchanged) {
  SiteRoot root;
  ASSERT_TRUE(root.set("http://127.0.0.1:8080/fs").ok());
  struct Case {
    std::string url;
    bool plain;
  } cases[] = {
      {"http://127.0.0.1:8080/fs/user.jsp?id=12", true},
      {"http://127.0.0.1:8080/fs/friends.jsp?id=-7&start=40", true},
      {"http://127.0.0.1:8080/fs/a-b_c~d/e.f?x=../y", true},  // dots in a query are no steps
      {"http://127.0.0.1:8080/fs/", true},
      {"http://127.0.0.1:8080/fs", false},
      {"http://127.0.0.1:8080/fsx/user.jsp", false},
      {"http://127.0.0.1:8080/fs/../user.jsp", false},
      {"http://127.0.0.1:8080/fs/./user.jsp", false},
      {"http://127.0.0.1:8080/fs//user.jsp", false},
      {"http://127.0.0.1:8080/fs/user.jsp?id=1#top", false},
      {"http://127.0.0.1:8080/fs/a%2Fb", false},
      {"http://127.0.0.1:8080/fs/a b", false},
      {"http://127.0.0.1:8081/fs/user.jsp", false},
      {"/fs/user.jsp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(root.isPlainPage(c.url), c.plain);
    // What a plain page skips would have given the page itself, on the site.
    if (c.plain) {
      EXPECT_EQ(resolveUrl(root.siteRoot() + "/", c.url), c.url);
      EXPECT_TRUE(root.isSiteOrigin(c.url));
    }
  }
}

}  // namespace
