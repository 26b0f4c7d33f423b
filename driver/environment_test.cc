#include "driver/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "web/cookie_jar.h"
#include "web/site_root.h"

namespace {

// Applies an environment made of these variables only.
Status apply(const std::map<std::string, std::string>& variables, CrawlSettings* settings) {
  return applyEnvironment(
      [&](const char* name) -> const char* {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
      },
      settings);
}

std::string cookie(const std::string& name) {
  for (const auto& [stored, value] : processCookieJar().onCookieFind()) {
    if (stored == name) return value;
  }
  return "(none)";
}

TEST(EnvironmentTest, SiteAndTimeout) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool ok;
    std::string root;
    long timeoutMs;
  } cases[] = {
      {{}, true, "http://www.friendster.com", 90000},
      {{{"QUORVALE_SITE", "http://127.0.0.1:8080/"}}, true, "http://127.0.0.1:8080", 90000},
      {{{"QUORVALE_SITE", "https://example.org/mirror"}, {"QUORVALE_TIMEOUT", "5"}}, true,
       "https://example.org/mirror", 5000},
      {{{"QUORVALE_SITE", "ftp://example.org"}}, false, "", 90000},
      {{{"QUORVALE_TIMEOUT", "0"}}, false, "", 90000},
      {{{"QUORVALE_TIMEOUT", "5s"}}, false, "", 90000},
      {{{"QUORVALE_TIMEOUT", ""}}, false, "", 90000},
  };
  for (const Case& c : cases) {
    setSiteRoot("http://www.friendster.com");
    CrawlSettings settings;
    Status status = apply(c.variables, &settings);
    EXPECT_EQ(status.ok(), c.ok) << status.message();
    if (c.ok) {
      EXPECT_EQ(siteRoot(), c.root);
    }
    EXPECT_EQ(settings.timeoutMs, c.timeoutMs);
  }
  setSiteRoot("http://www.friendster.com");
}

TEST(EnvironmentTest, FailurePolicyAndListingLimit) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool ok;
    FailurePolicy policy;
    int32_t maxFriends;
  } cases[] = {
      {{}, true, FailurePolicy::kStop, 1000000},
      {{{"QUORVALE_ON_FAILURE", "skip"}}, true, FailurePolicy::kSkip, 1000000},
      {{{"QUORVALE_ON_FAILURE", "stop"}, {"QUORVALE_MAX_FRIENDS", "40"}}, true, FailurePolicy::kStop, 40},
      {{{"QUORVALE_ON_FAILURE", "Skip"}}, false, FailurePolicy::kStop, 1000000},
      {{{"QUORVALE_ON_FAILURE", ""}}, false, FailurePolicy::kStop, 1000000},
      {{{"QUORVALE_MAX_FRIENDS", "0"}}, false, FailurePolicy::kStop, 1000000},
      {{{"QUORVALE_MAX_FRIENDS", "1e6"}}, false, FailurePolicy::kStop, 1000000},
      {{{"QUORVALE_MAX_FRIENDS", "2147483648"}}, false, FailurePolicy::kStop, 1000000},
  };
  for (const Case& c : cases) {
    CrawlSettings settings;
    Status status = apply(c.variables, &settings);
    EXPECT_EQ(status.ok(), c.ok) << status.message();
    EXPECT_EQ(settings.onFailure, c.policy);
    EXPECT_EQ(settings.maxFriends, c.maxFriends);
  }
}

TEST(EnvironmentTest, LoginFillsTheJarAsTheOptionsWould) {
  CrawlSettings settings;
  ASSERT_TRUE(apply({{"QUORVALE_EMAIL", "me@example.org"}, {"QUORVALE_PASSWORD", "secret"}}, &settings).ok());
  EXPECT_EQ(cookie("friendster_email"), "me@example.org");
  EXPECT_EQ(cookie("friendster_password"), "secret");

  // A later -password replaces the value in place.
  processCookieJar().setCookieValue("friendster_password", "other");
  std::vector<std::string> names;
  for (const auto& [name, value] : processCookieJar().onCookieFind()) names.push_back(name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "friendster_password"), 1);
  EXPECT_EQ(cookie("friendster_password"), "other");
}

}  // namespace
