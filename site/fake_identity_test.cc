#include "site/fake_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the pages need of a text they show unescaped on a marker's line.
void expectSafeForThePages(const std::string& text) {
  EXPECT_EQ(text.find_first_of("<&\t\r\n\v\f"), std::string::npos) << text;
  if (!text.empty()) {
    EXPECT_NE(text.front(), ' ') << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  for (const char* marker : {"Friendster - ", "Location:", "class=friend", "Account Suspended"})
    EXPECT_EQ(text.find(marker), std::string::npos) << text;
}

TEST(FakeIdentity, NamesAndLocationsNeverBreakAPage) {
  Random random(1);
  for (int i = 0; i < 20000; ++i) {
    std::string name = fakeName(random);
    EXPECT_FALSE(name.empty());
    expectSafeForThePages(name);
    expectSafeForThePages(fakeLocation(random));
  }
}

TEST(FakeIdentity, DependsOnSeedAndIdOnly) {
  Member first, again, otherSeed;
  first.id = again.id = otherSeed.id = 123456;
  first.friends = {1, 2, 3};
  assignIdentity(4, 0.5, &first);
  assignIdentity(4, 0.5, &again);
  EXPECT_EQ(first.name, again.name);
  EXPECT_EQ(first.location, again.location);
  EXPECT_EQ(first.suspended, again.suspended);
  EXPECT_EQ(first.friends.size(), 3u);

  int differ = 0;
  for (int32_t id = 1; id <= 50; ++id) {
    Member a, b;
    a.id = b.id = id;
    assignIdentity(4, 0, &a);
    assignIdentity(5, 0, &b);
    differ += a.name != b.name;
  }
  EXPECT_GT(differ, 25);
}

}  // namespace
