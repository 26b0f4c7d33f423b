#include "driver/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Applies an environment made of these variables only.
Status apply(const std::map<std::string, std::string>& variables, WebContext* web, CrawlSettings* settings) {
  return applyEnvironment(
      [&](const char* name) -> const char* {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
      },
      web, settings);
}

std::string cookie(WebContext& web, const std::string& name) {
  for (const auto& [stored, value] : web.cookies().onCookieFind()) {
    if (stored == name) return value;
  }
  return "(none)";
}

TEST(EnvironmentTest, SiteAndFetchSettings) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool ok;
    std::string root;
    FetchSettings fetch;
  } cases[] = {
      {{}, true, "http://www.friendster.com", {}},
      {{{"QUORVALE_SITE", "http://127.0.0.1:8080/"}}, true, "http://127.0.0.1:8080", {}},
      {{{"QUORVALE_SITE", "https://example.org/mirror"}, {"QUORVALE_TIMEOUT", "5"}},
       true,
       "https://example.org/mirror",
       {.timeoutMs = 5000}},
      {{{"QUORVALE_CONNECTIONS", "16"}, {"QUORVALE_DELAY_MS", "250"}, {"QUORVALE_RETRIES", "3"}},
       true,
       "http://www.friendster.com",
       {.connections = 16, .delayMs = 250, .retries = 3}},
      {{{"QUORVALE_CONNECTIONS", "1"}, {"QUORVALE_DELAY_MS", "0"}, {"QUORVALE_RETRIES", "0"}},
       true,
       "http://www.friendster.com",
       {}},
      {{{"QUORVALE_CONNECTIONS", "64"}}, true, "http://www.friendster.com", {.connections = 64}},
  };
  for (const Case& c : cases) {
    Interrupt interrupt;
    WebContext web(interrupt);
    CrawlSettings settings;
    Status status = apply(c.variables, &web, &settings);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(settings.web, &web);
    EXPECT_EQ(web.siteRoot(), c.root);
    EXPECT_EQ(web.settings().timeoutMs, c.fetch.timeoutMs);
    EXPECT_EQ(web.settings().connections, c.fetch.connections);
    EXPECT_EQ(web.settings().delayMs, c.fetch.delayMs);
    EXPECT_EQ(web.settings().retries, c.fetch.retries);
  }
}

TEST(EnvironmentTest, BadValuesAreNamedInOneLine) {
  struct Case {
    const char* variable;
    const char* value;
    const char* message;
  } cases[] = {
      {"QUORVALE_SITE", "ftp://example.org", "QUORVALE_SITE: 'ftp://example.org' is not an http or https URL"},
      {"QUORVALE_TIMEOUT", "0", "QUORVALE_TIMEOUT: '0' is not a number of seconds from 1 to 86400"},
      {"QUORVALE_TIMEOUT", "5s", "QUORVALE_TIMEOUT: '5s' is not a number of seconds from 1 to 86400"},
      {"QUORVALE_TIMEOUT", "", "QUORVALE_TIMEOUT: '' is not a number of seconds from 1 to 86400"},
      {"QUORVALE_CONNECTIONS", "0", "QUORVALE_CONNECTIONS: '0' is not a number of connections from 1 to 64"},
      {"QUORVALE_CONNECTIONS", "65", "QUORVALE_CONNECTIONS: '65' is not a number of connections from 1 to 64"},
      {"QUORVALE_CONNECTIONS", "many", "QUORVALE_CONNECTIONS: 'many' is not a number of connections from 1 to 64"},
      {"QUORVALE_CONNECTIONS", "8 ", "QUORVALE_CONNECTIONS: '8 ' is not a number of connections from 1 to 64"},
      {"QUORVALE_CONNECTIONS", "99999999999999999999",
       "QUORVALE_CONNECTIONS: '99999999999999999999' is not a number of connections from 1 to 64"},
      {"QUORVALE_DELAY_MS", "-1", "QUORVALE_DELAY_MS: '-1' is not a number of milliseconds from 0 to 3600000"},
      {"QUORVALE_DELAY_MS", "1.5", "QUORVALE_DELAY_MS: '1.5' is not a number of milliseconds from 0 to 3600000"},
      {"QUORVALE_DELAY_MS", "3600001",
       "QUORVALE_DELAY_MS: '3600001' is not a number of milliseconds from 0 to 3600000"},
      {"QUORVALE_RETRIES", "-2", "QUORVALE_RETRIES: '-2' is not a number of retries from 0 to 100"},
      {"QUORVALE_RETRIES", "101", "QUORVALE_RETRIES: '101' is not a number of retries from 0 to 100"},
      {"QUORVALE_RETRIES", "", "QUORVALE_RETRIES: '' is not a number of retries from 0 to 100"},
  };
  for (const Case& c : cases) {
    Interrupt interrupt;
    WebContext web(interrupt);
    CrawlSettings settings;
    Status status = apply({{c.variable, c.value}}, &web, &settings);
    EXPECT_FALSE(status.ok()) << c.variable << "=" << c.value;
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(web.settings().connections, 1) << c.variable << "=" << c.value;
  }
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
    Interrupt interrupt;
    WebContext web(interrupt);
    CrawlSettings settings;
    Status status = apply(c.variables, &web, &settings);
    EXPECT_EQ(status.ok(), c.ok) << status.message();
    EXPECT_EQ(settings.onFailure, c.policy);
    EXPECT_EQ(settings.maxFriends, c.maxFriends);
  }
}

TEST(EnvironmentTest, LoginFillsTheJarAsTheOptionsWould) {
  Interrupt interrupt;
  WebContext web(interrupt);
  CrawlSettings settings;
  ASSERT_TRUE(apply({{"QUORVALE_EMAIL", "me@example.org"}, {"QUORVALE_PASSWORD", "secret"}}, &web, &settings).ok());
  EXPECT_EQ(cookie(web, "friendster_email"), "me@example.org");
  EXPECT_EQ(cookie(web, "friendster_password"), "secret");

  // A later -password replaces the value in place.
  web.cookies().setCookieValue("friendster_password", "other");
  std::vector<std::string> names;
  for (const auto& [name, value] : web.cookies().onCookieFind()) names.push_back(name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "friendster_password"), 1);
  EXPECT_EQ(cookie(web, "friendster_password"), "other");
}

}  // namespace
