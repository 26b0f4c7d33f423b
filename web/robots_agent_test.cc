#include "web/robots_agent.h"

#include <gtest/gtest.h>

namespace {

TEST(RobotsAgentTest, ProductTokenOfAUserAgent) {
  EXPECT_EQ(productTokenOf("mirelt/Nov 14 2003"), "mirelt");
  EXPECT_EQ(productTokenOf("Mozilla/5.0 (compatible; ExampleBot/0.1; https://www.example.com/bot.html)"), "Mozilla");
  EXPECT_EQ(productTokenOf("my_crawler-2"), "my_crawler-");
  EXPECT_EQ(productTokenOf("/1.0"), "");
  EXPECT_EQ(productTokenOf(""), "");
}

TEST(RobotsAgentTest, AProductTokenIsLettersHyphensAndUnderscores) {
  for (const char* token : {"ExampleBot", "mirelt", "my_crawler-x", "-", "_"})
    EXPECT_TRUE(isProductToken(token)) << token;
  for (const char* token : {"", "bot2", "Example Bot", "bot/1.0", "*", "bot\n", "caf\xC3\xA9"})
    EXPECT_FALSE(isProductToken(token)) << token;
}

}  // namespace
