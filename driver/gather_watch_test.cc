#include "driver/gather_watch.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(WatchSettingsTest, ReadsTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string error;  // empty when the settings are good
    std::string checkpointPath;
    int32_t checkpointSeconds;
    bool progress;
  } cases[] = {
      {{}, "", "", 60, true},
      {{{"QUORVALE_CHECKPOINT", "crawl.ckpt"}, {"QUORVALE_CHECKPOINT_SECONDS", "1"}, {"QUORVALE_PROGRESS", "0"}},
       "",
       "crawl.ckpt",
       1,
       false},
      {{{"QUORVALE_PROGRESS", "1"}, {"QUORVALE_CHECKPOINT_SECONDS", "2147483647"}}, "", "", 2147483647, true},
      {{{"QUORVALE_CHECKPOINT", ""}}, "QUORVALE_CHECKPOINT: the file name is empty", "", 60, true},
      {{{"QUORVALE_CHECKPOINT_SECONDS", "0"}},
       "QUORVALE_CHECKPOINT_SECONDS: '0' is not a number of seconds from 1 to 2147483647",
       "",
       60,
       true},
      {{{"QUORVALE_CHECKPOINT_SECONDS", "1.5"}},
       "QUORVALE_CHECKPOINT_SECONDS: '1.5' is not a number of seconds from 1 to 2147483647",
       "",
       60,
       true},
      {{{"QUORVALE_CHECKPOINT_SECONDS", "99999999999"}},
       "QUORVALE_CHECKPOINT_SECONDS: '99999999999' is not a number of seconds from 1 to 2147483647",
       "",
       60,
       true},
      {{{"QUORVALE_PROGRESS", "off"}}, "QUORVALE_PROGRESS: 'off' is neither 0 nor 1", "", 60, true},
  };
  for (const Case& c : cases) {
    WatchSettings settings;
    Status status = readWatchSettings(
        [&](const char* name) -> const char* {
          auto found = c.variables.find(name);
          return found == c.variables.end() ? nullptr : found->second.c_str();
        },
        &settings);
    EXPECT_EQ(status.ok() ? "" : status.message(), c.error);
    if (!status.ok()) continue;
    EXPECT_EQ(settings.checkpointPath, c.checkpointPath);
    EXPECT_EQ(settings.checkpointSeconds, c.checkpointSeconds);
    EXPECT_EQ(settings.progress, c.progress);
  }
}

}  // namespace
