#include "driver/setting_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "driver/environment.h"
#include "testing/memory_stream.h"

namespace {

TEST(SettingNamesTest, AnUnknownSettingIsNamedWithTheClosestKnownOne) {
  struct Case {
    std::vector<std::string> variables;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"HOME=/root", "QUORVALE_CHECKPOINT=crawl.ckpt", "QUORVALE_SITE_PASSWORD=x", "QUORVALEX=1"}, ""},
      {{"QUORVALE_CHEKPOINT=crawl.ckpt"},
       "QUORVALE_CHEKPOINT: no program of quorvale reads this setting; the closest one is QUORVALE_CHECKPOINT (see "
       "quorvale --help)"},
      {{"QUORVALE_SITE=http://127.0.0.1", "QUORVALE_CONECTIONS=16"}, "QUORVALE_CONECTIONS: "},
      {{"QUORVALE_CONECTIONS=16"}, "the closest one is QUORVALE_CONNECTIONS "},
      {{"QUORVALE_checkpoint=x"}, "the closest one is QUORVALE_CHECKPOINT "},
      {{"QUORVALE_=x"}, "QUORVALE_: "},
      {{"QUORVALE_DELAY"}, "the closest one is QUORVALE_DELAY_MS "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variables.back());
    Status status = checkSettingNames(c.variables);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status.message();
      continue;
    }
    EXPECT_TRUE(status.isInvalidArgument());
    EXPECT_NE(status.message().find(c.error), std::string::npos) << status.message();
  }
}

// A setting added to --help but not to the known ones would be refused as
// unknown, and one known but not in --help is read by nobody.
TEST(SettingNamesTest, TheKnownSettingsAreThoseThatHelpListsAndTheSites) {
  MemoryStream out;
  printSettings(out.file());
  const std::string help = out.text();
  std::set<std::string> listed;
  const std::regex name("QUORVALE_[A-Z_]+");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), name); it != std::sregex_iterator(); ++it) {
    listed.insert(it->str());
  }
  std::set<std::string> known(knownSettings().begin(), knownSettings().end());
  known.erase("QUORVALE_SITE_PASSWORD");
  EXPECT_EQ(listed, known);
}

}  // namespace
