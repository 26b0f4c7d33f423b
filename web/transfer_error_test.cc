/*
 * Checks, from one table of messages, that withoutElapsedTimes drops elapsed times from an error
 * text and leaves the rest as it was.
 */
#include "web/transfer_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TransferErrorTest, ElapsedTimesAreTakenOutAndEverythingElseKept) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // What goes is the space before "after", the number and its unit, as whole words: "port 1 after
  // 4 ms: Couldn't" becomes "port 1: Couldn't", the colon closing up. Near misses must come back
  // unchanged: no digits, no space before the unit, a longer word such as "msgs", or nothing in
  // front of "after".
  const std::vector<Case> cases = {
      {"Failed to connect to 127.0.0.1 port 1 after 4 ms: Couldn't connect to server",
       "Failed to connect to 127.0.0.1 port 1: Couldn't connect to server"},
      {"Failed to connect to ::1 port 8080 after 0 ms: Connection refused",
       "Failed to connect to ::1 port 8080: Connection refused"},
      {"Failed to connect to 127.0.0.1 port 1 after 1234567 ms: Couldn't connect to server",
       "Failed to connect to 127.0.0.1 port 1: Couldn't connect to server"},
      {"Connection timed out after 1001 milliseconds", "Connection timed out"},
      {"first after 3 ms, then after 40 milliseconds again", "first, then again"},
      // Numbers that are not elapsed times stay.
      {"transfer closed with 1234 bytes remaining to read", "transfer closed with 1234 bytes remaining to read"},
      {"Failed to connect to 127.0.0.1 port 1: Couldn't connect to server",
       "Failed to connect to 127.0.0.1 port 1: Couldn't connect to server"},
      {"gave up after 20 redirects", "gave up after 20 redirects"},
      {"after 4 ms at the start", "after 4 ms at the start"},
      {"waited after ms", "waited after ms"},
      {"stopped after 5 msgs", "stopped after 5 msgs"},
      {"stopped after 5ms", "stopped after 5ms"},
      {"Empty reply from server", "Empty reply from server"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutElapsedTimes(c.message), c.shown) << c.message;
}

}  // namespace
