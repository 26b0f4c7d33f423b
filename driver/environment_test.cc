#include "driver/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "driver/gather_watch.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"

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
      {{}, true, "", {}},
      {{{"QUORVALE_SITE", "http://127.0.0.1:8080/"}}, true, "http://127.0.0.1:8080", {}},
      {{{"QUORVALE_SITE", "https://example.org/mirror"}, {"QUORVALE_TIMEOUT", "5"}},
       true,
       "https://example.org/mirror",
       {.timeoutMs = 5000}},
      {{{"QUORVALE_CONNECTIONS", "16"}, {"QUORVALE_DELAY_MS", "250"}, {"QUORVALE_RETRIES", "3"}},
       true,
       "",
       {.connections = 16, .delayMs = 250, .retries = 3}},
      {{{"QUORVALE_CONNECTIONS", "1"}, {"QUORVALE_DELAY_MS", "0"}, {"QUORVALE_RETRIES", "0"}}, true, "", {}},
      {{{"QUORVALE_CONNECTIONS", "64"}}, true, "", {.connections = 64}},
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

TEST(EnvironmentTest, LoginThatACookieCannotCarryIsABadValueThatIsNotShown) {
  struct Case {
    const char* variable;
    std::string value;
    const char* kind;
  } cases[] = {
      {"QUORVALE_PASSWORD", "open\nsesame", "a line feed"},
      {"QUORVALE_PASSWORD", "open sesame\r\n", "a carriage return"},
      {"QUORVALE_PASSWORD", "se;cret", "a ';'"},
      {"QUORVALE_EMAIL", "me@example.org; friendster_password=x", "a ';'"},
      {"QUORVALE_EMAIL", "me@example.org\x7f", "a DEL"},
      {"QUORVALE_EMAIL", "\x01me@example.org", "a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Interrupt interrupt;
    WebContext web(interrupt);
    CrawlSettings settings;
    Status status = apply({{c.variable, c.value}}, &web, &settings);
    EXPECT_TRUE(status.isInvalidArgument());
    EXPECT_EQ(status.message(),
              std::string(c.variable) + ": the value holds " + c.kind + ", which a login cookie cannot carry");
    EXPECT_TRUE(web.cookies().onCookieFind().empty());
  }
}

TEST(EnvironmentTest, UserAgentCaBundleAndRobots) {
  TempDir folder;
  const std::string bundle = folder.file("ca.pem");
  std::ofstream(bundle) << "-----BEGIN CERTIFICATE-----\n";
  {
    Interrupt interrupt;
    WebContext web(interrupt);
    CrawlSettings settings;
    ASSERT_TRUE(apply({}, &web, &settings).ok());
    EXPECT_EQ(web.settings().userAgent, "mirelt/Nov 14 2003");
    EXPECT_EQ(web.settings().caBundle, "");
    EXPECT_EQ(settings.robots, RobotsPolicy::kIgnore);
    EXPECT_EQ(settings.robotsAgent, "");
  }
  {
    Interrupt interrupt;
    WebContext web(interrupt);
    CrawlSettings settings;
    Status status = apply({{"QUORVALE_USER_AGENT", "quorvale-test/1.0 (+mailto:me@example.org)"},
                           {"QUORVALE_CA_BUNDLE", bundle},
                           {"QUORVALE_ROBOTS", "obey"},
                           {"QUORVALE_ROBOTS_AGENT", "Example_Bot-x"}},
                          &web, &settings);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(web.settings().userAgent, "quorvale-test/1.0 (+mailto:me@example.org)");
    EXPECT_EQ(web.settings().caBundle, bundle);
    EXPECT_EQ(settings.robots, RobotsPolicy::kObey);
    EXPECT_EQ(settings.robotsAgent, "Example_Bot-x");
  }
  const std::string missing = folder.file("missing.pem");
  struct Case {
    const char* variable;
    std::string value;
    std::string message;
  } cases[] = {
      {"QUORVALE_USER_AGENT", "", "QUORVALE_USER_AGENT: the user agent is empty"},
      {"QUORVALE_USER_AGENT", "agent\r\nX-Injected: 1",
       "QUORVALE_USER_AGENT: the value holds a carriage return, which a header line cannot carry"},
      {"QUORVALE_CA_BUNDLE", "", "QUORVALE_CA_BUNDLE: the file name is empty"},
      {"QUORVALE_CA_BUNDLE", missing, "QUORVALE_CA_BUNDLE: cannot read '" + missing + "': No such file or directory"},
      {"QUORVALE_CA_BUNDLE", folder.path(), "QUORVALE_CA_BUNDLE: cannot read '" + folder.path() + "': Is a directory"},
      {"QUORVALE_ROBOTS", "Obey", "QUORVALE_ROBOTS: 'Obey' is neither 'ignore' nor 'obey'"},
      {"QUORVALE_ROBOTS", "", "QUORVALE_ROBOTS: '' is neither 'ignore' nor 'obey'"},
      {"QUORVALE_ROBOTS_AGENT", "",
       "QUORVALE_ROBOTS_AGENT: '' is not a product token: one or more letters, '-' and '_'"},
      {"QUORVALE_ROBOTS_AGENT", "ExampleBot/0.1",
       "QUORVALE_ROBOTS_AGENT: 'ExampleBot/0.1' is not a product token: one or more letters, '-' and '_'"},
      {"QUORVALE_ROBOTS_AGENT", "bot2",
       "QUORVALE_ROBOTS_AGENT: 'bot2' is not a product token: one or more letters, '-' and '_'"},
      {"QUORVALE_ROBOTS_AGENT", "bot\r\nX: 1",
       "QUORVALE_ROBOTS_AGENT: the value is not a product token: one or more letters, '-' and '_'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Interrupt interrupt;
    WebContext web(interrupt);
    CrawlSettings settings;
    Status status = apply({{c.variable, c.value}}, &web, &settings);
    EXPECT_TRUE(status.isInvalidArgument());
    EXPECT_EQ(status.message(), c.message);
    EXPECT_EQ(web.settings().userAgent, "mirelt/Nov 14 2003");
    EXPECT_EQ(web.settings().caBundle, "");
  }
}

TEST(EnvironmentTest, ArchiveSettings) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string message;  // empty when the settings are good
    std::optional<std::string> prefix;
    long maxMegabytes;
  } cases[] = {
      {{}, "", std::nullopt, 1024},
      {{{"QUORVALE_WARC", "crawl"}, {"QUORVALE_WARC_MAX_MB", "1"}}, "", "crawl", 1},
      // The command line's check refuses an empty prefix, and only when a
      // -gather would write it.
      {{{"QUORVALE_WARC", ""}, {"QUORVALE_WARC_MAX_MB", "1048576"}}, "", "", 1048576},
      {{{"QUORVALE_WARC", "crawl"}, {"QUORVALE_WARC_MAX_MB", "0"}},
       "QUORVALE_WARC_MAX_MB: '0' is not a number of megabytes from 1 to 1048576",
       std::nullopt,
       1024},
      {{{"QUORVALE_WARC_MAX_MB", "1048577"}},
       "QUORVALE_WARC_MAX_MB: '1048577' is not a number of megabytes from 1 to 1048576",
       std::nullopt,
       1024},
      {{{"QUORVALE_WARC_MAX_MB", "1G"}},
       "QUORVALE_WARC_MAX_MB: '1G' is not a number of megabytes from 1 to 1048576",
       std::nullopt,
       1024},
  };
  for (const Case& c : cases) {
    WarcSettings warc;
    Status status = readWarcSettings(
        [&](const char* name) -> const char* {
          auto found = c.variables.find(name);
          return found == c.variables.end() ? nullptr : found->second.c_str();
        },
        &warc);
    EXPECT_EQ(status.ok() ? "" : status.message(), c.message);
    EXPECT_EQ(warc.prefix, c.prefix);
    EXPECT_EQ(warc.maxMegabytes, c.maxMegabytes);
  }
}

// The settings that --help lists, the README's table of the environment, and
// the variables that the program looks up are the same.
TEST(EnvironmentTest, HelpAndReadmeNameEverySettingLookedUp) {
  std::set<std::string> lookedUp;
  const EnvironmentLookup recording = [&](const char* name) -> const char* {
    lookedUp.insert(name);
    return nullptr;
  };
  Interrupt interrupt;
  WebContext web(interrupt);
  CrawlSettings settings;
  WatchSettings watch;
  ASSERT_TRUE(applyEnvironment(recording, &web, &settings).ok());
  ASSERT_TRUE(readWatchSettings(recording, &watch).ok());
  WarcSettings warc;
  ASSERT_TRUE(readWarcSettings(recording, &warc).ok());

  MemoryStream help;
  printSettings(help.file());
  const std::regex name("QUORVALE_[A-Z_]+");
  auto namesIn = [&](const std::string& text) {
    std::set<std::string> names;
    for (std::sregex_iterator at(text.begin(), text.end(), name), end; at != end; ++at) names.insert(at->str());
    return names;
  };
  const std::string helpText = help.text();
  std::set<std::string> listed;
  std::istringstream lines(helpText);
  for (std::string line; std::getline(lines, line);) {
    // Each setting stands first on its line of the list.
    if (line.starts_with("   QUORVALE_")) listed.insert(line.substr(3, line.find(' ', 3) - 3));
  }
  EXPECT_EQ(listed, lookedUp) << helpText;
  EXPECT_EQ(namesIn(helpText), lookedUp);

  std::ifstream readmeFile(QUORVALE_SOURCE_DIR "/README.md");
  std::stringstream readme;
  readme << readmeFile.rdbuf();
  const std::string text = readme.str();
  const size_t table = text.find("### Environment");
  ASSERT_NE(table, std::string::npos);
  std::set<std::string> documented;
  std::istringstream rows(text.substr(table, text.find("\n\n", text.find("| variable |", table)) - table));
  for (std::string row; std::getline(rows, row);) {
    if (!row.starts_with("| `")) continue;
    const std::set<std::string> names = namesIn(row.substr(0, row.find(" |", 2)));
    documented.insert(names.begin(), names.end());
  }
  EXPECT_EQ(documented, lookedUp);
}

}  // namespace
