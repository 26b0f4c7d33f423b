/*
 * Checks the window of remembered pages, then both admission rules at their exact limits, one byte
 * apart.
 */
#include "web/page_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PageBudgetTest, LikelyPageIsTheLargestOfThoseRemembered) {
  struct Case {
    const char* label;
    std::vector<size_t> pages;  // noted in this order
    size_t likely;
  } cases[] = {
      {"none yet", {}, 0},
      {"one", {700}, 700},
      {"a large page among small ones, noted last of all but one", {10, 20, 900, 30}, 900},
      {"small pages after a large one, still remembered", {900, 10, 20, 30}, 900},
      {"the large one forgotten after four more", {900, 10, 50, 20, 30}, 50},
      {"mixed sizes, largest in the middle", {400, 5, 1200, 8, 300}, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Four pages are remembered: in the fifth row, noting 30 pushes out 900 and leaves 10, 50, 20
    // and 30, so 50 is likely.
    PageBudget budget(4);
    for (size_t page : c.pages) budget.notePage(page);
    EXPECT_EQ(budget.likelyPageBytes(), c.likely);
  }
}

TEST(PageBudgetTest, RoomForOneMoreCountsEveryAnswerAsALikelyPage) {
  PageBudget budget(8);
  for (size_t page : {100, 3000, 200}) budget.notePage(page);  // likely: 3000
  budget.take(1000);
  // Held 1000: two answers under way and one more need 9000 more.
  EXPECT_TRUE(budget.roomForOneMore(2, 10000));
  // 1000 + 3 * 3000 is 10000, one byte over this bound.
  EXPECT_FALSE(budget.roomForOneMore(2, 9999));
  EXPECT_TRUE(budget.roomForOneMore(0, 4000));
  budget.giveBack(1000);
  // With nothing held, one likely page of 3000 just fits.
  EXPECT_TRUE(budget.roomForOneMore(0, 3000));
  EXPECT_EQ(budget.held(), 0u);
}

TEST(PageBudgetTest, OthersShareWhatTheBoundLeavesBesideOnePage) {
  PageBudget budget(8);
  budget.take(300);
  EXPECT_TRUE(budget.sharedRoomFor(200, 1000, 500));
  // The others may hold 1000 - 500 = 500 bytes; 300 held and 201 more would make 501.
  EXPECT_FALSE(budget.sharedRoomFor(201, 1000, 500));
  EXPECT_FALSE(budget.sharedRoomFor(1, 1000, 1000));  // one page takes the whole bound
}

}  // namespace
