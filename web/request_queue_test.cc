#include "web/request_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The items of queue in line; each item is its place's start order.
std::vector<uint64_t> inLine(const RequestQueue<uint64_t>& queue) {
  std::vector<uint64_t> items;
  for (const auto& [place, item] : queue) {
    EXPECT_EQ(item, place.order);
    items.push_back(item);
  }
  return items;
}

RequestQueue<uint64_t> queueOf(const std::vector<QueuePlace>& places) {
  RequestQueue<uint64_t> queue;
  for (const QueuePlace& place : places) queue.enqueue(place, place.order);
  return queue;
}

TEST(RequestQueueTest, LinesUpAheadLastThenByTurnThenByStart) {
  struct Case {
    const char* what;
    std::vector<QueuePlace> enqueued;  // in this order
    std::vector<uint64_t> expected;    // start orders, in line
  };
  const std::vector<Case> cases = {
      {"the lower turn first", {{false, 2, 0}, {false, 1, 1}, {false, 3, 2}}, {1, 0, 2}},
      {"one turn by start order", {{false, 1, 5}, {false, 1, 3}, {false, 1, 4}}, {3, 4, 5}},
      {"asked ahead after every other, whatever its turn",
       {{true, 0, 0}, {false, 9, 1}, {true, 0, 2}, {false, 0, 3}},
       {3, 1, 0, 2}},
      {"asked ahead among themselves by turn", {{true, 2, 0}, {true, 1, 1}, {true, 1, 2}}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inLine(queueOf(c.enqueued)), c.expected) << c.what;
  }
}

TEST(RequestQueueTest, PromotionMovesAFetchAskedAheadToItsTurn) {
  struct Case {
    const char* what;
    std::vector<QueuePlace> waiting;
    QueuePlace promoted;
    std::vector<uint64_t> expected;  // in line after
  };
  const std::vector<Case> cases = {
      {"before a later turn", {{false, 1, 0}, {false, 2, 1}, {true, 1, 2}}, {true, 1, 2}, {0, 2, 1}},
      {"within its turn by start order", {{false, 1, 5}, {false, 1, 1}, {true, 1, 3}}, {true, 1, 3}, {1, 3, 5}},
      {"the others asked ahead stay behind", {{true, 0, 0}, {true, 0, 1}, {false, 4, 2}}, {true, 0, 1}, {1, 2, 0}},
      {"one not waiting leaves the line as it is", {{true, 0, 0}, {false, 1, 1}}, {true, 0, 7}, {1, 0}},
      {"one not asked ahead stays where it is", {{true, 0, 0}, {false, 1, 1}}, {false, 1, 1}, {1, 0}},
  };
  for (const Case& c : cases) {
    RequestQueue<uint64_t> queue = queueOf(c.waiting);
    const QueuePlace place = queue.promote(c.promoted);
    EXPECT_EQ(place, (QueuePlace{false, c.promoted.turn, c.promoted.order})) << c.what;
    EXPECT_EQ(inLine(queue), c.expected) << c.what;
    // The promoted fetch is found at the place given back.
    const bool waited = std::find(c.expected.begin(), c.expected.end(), c.promoted.order) != c.expected.end();
    EXPECT_EQ(queue.takeOut(place), waited) << c.what;
  }
}

TEST(RequestQueueTest, TakingOutLeavesTheRestInLine) {
  RequestQueue<uint64_t> queue = queueOf({{false, 0, 0}, {false, 0, 1}, {false, 0, 2}, {false, 0, 3}, {true, 0, 4}});
  // As a caller going down the line takes out those due and passes by the others.
  for (auto at = queue.begin(); at != queue.end();) at = at->second % 2 == 0 ? queue.takeOut(at) : std::next(at);
  EXPECT_EQ(inLine(queue), (std::vector<uint64_t>{1, 3}));
  EXPECT_TRUE(queue.takeOut(QueuePlace{false, 0, 3}));
  EXPECT_FALSE(queue.takeOut(QueuePlace{false, 0, 3}));
  EXPECT_FALSE(queue.takeOut(QueuePlace{true, 0, 1})) << "not at that place";
  EXPECT_EQ(inLine(queue), (std::vector<uint64_t>{1}));
  queue.clear();
  EXPECT_TRUE(queue.empty());
}

TEST(RequestQueueTest, FirstDueIsTheEarliestAndTheFirstInLineOfATie) {
  struct Case {
    const char* what;
    std::vector<QueuePlace> waiting;
    std::map<uint64_t, int> dueAt;  // by start order
    std::optional<uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"none waits", {}, {}, std::nullopt},
      {"the earliest, wherever it stands",
       {{false, 0, 0}, {false, 1, 1}, {true, 0, 2}},
       {{0, 30}, {1, 20}, {2, 10}},
       2},
      {"a tie to the first in line", {{false, 2, 0}, {false, 1, 1}, {false, 1, 2}}, {{0, 5}, {1, 5}, {2, 5}}, 1},
  };
  for (const Case& c : cases) {
    const RequestQueue<uint64_t> queue = queueOf(c.waiting);
    EXPECT_EQ(queue.firstDue([&](uint64_t item) { return c.dueAt.at(item); }), c.expected) << c.what;
  }
}

// Counts the nodes a queue allocates.
template <typename T>
struct CountingAllocator {
  using value_type = T;
  explicit CountingAllocator(int* count) : count(count) {}
  template <typename U>
  CountingAllocator(const CountingAllocator<U>& other) : count(other.count) {}
  T* allocate(size_t n) {
    ++*count;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  template <typename U>
  bool operator==(const CountingAllocator<U>& other) const {
    return count == other.count;
  }
  int* count;
};

TEST(RequestQueueTest, ALineNoLongerThanBeforeAllocatesNothing) {
  using Allocator = CountingAllocator<std::pair<const QueuePlace, uint64_t>>;
  int allocations = 0;
  RequestQueue<uint64_t, Allocator> queue{Allocator(&allocations)};
  uint64_t next = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Three wait; one is promoted, one taken out by its place, the rest
    // from the front.
    const QueuePlace ahead{true, 1, next++};
    queue.enqueue(ahead, ahead.order);
    const QueuePlace cancelled{false, 2, next++};
    queue.enqueue(cancelled, cancelled.order);
    queue.enqueue({false, 0, next}, next);
    ++next;
    queue.promote(ahead);
    ASSERT_TRUE(queue.takeOut(cancelled));
    while (!queue.empty()) queue.takeOut(queue.begin());
    EXPECT_EQ(allocations, 3);
  }
}

}  // namespace
