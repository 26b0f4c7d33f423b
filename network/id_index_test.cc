#include "network/id_index.h"

#include <climits>
#include <random>
#include <unordered_map>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Sets ids in the order given, each to the next position, and checks every
// id against a map after each growth and at the end; ids never set are
// found nowhere.
void checkAgainstMap(const std::vector<int32_t>& ids, size_t reserved) {
  IdIndex index;
  if (reserved > 0) index.reserve(reserved);
  std::unordered_map<int32_t, uint32_t> want;
  for (size_t i = 0; i < ids.size(); ++i) {
    index.set(ids[i], static_cast<uint32_t>(i));
    want[ids[i]] = static_cast<uint32_t>(i);
  }
  EXPECT_EQ(index.size(), want.size());
  for (const auto& [id, position] : want) ASSERT_EQ(index.find(id), position) << id;
  for (int32_t id : {INT_MIN + 1, -999999, 999999, INT_MAX - 1}) {
    if (!want.count(id)) {
      EXPECT_EQ(index.find(id), IdIndex::kNone) << id;
    }
  }
}

TEST(IdIndexTest, FindsTheLastPositionOfEveryId) {
  std::mt19937 random(5);
  std::vector<int32_t> randomIds(50000);
  for (int32_t& id : randomIds) id = static_cast<int32_t>(random());
  std::vector<int32_t> repeated;  // few ids, each set many times
  for (int i = 0; i < 20000; ++i) repeated.push_back(static_cast<int32_t>(random() % 300) - 150);
  std::vector<int32_t> sameLowBits;  // ids that differ only in their high bits
  for (int64_t i = 0; i < 65536; ++i) sameLowBits.push_back(static_cast<int32_t>(i << 16));
  std::vector<int32_t> sequence;
  for (int32_t id = -30000; id < 30000; ++id) sequence.push_back(id);
  const std::vector<int32_t> extremes = {INT_MIN, INT_MAX, 0, -1, INT_MIN, 0};

  const struct {
    const char* what;
    const std::vector<int32_t>& ids;
  } cases[] = {
      {"random ids", randomIds},     {"ids set again", repeated}, {"the same low bits", sameLowBits},
      {"consecutive ids", sequence}, {"extreme ids", extremes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    checkAgainstMap(c.ids, 0);
    checkAgainstMap(c.ids, c.ids.size());
    checkAgainstMap(c.ids, 3);  // reserved too little: grows from there
  }
}

TEST(IdIndexTest, EmptyIndexFindsNothing) {
  IdIndex index;
  EXPECT_EQ(index.find(0), IdIndex::kNone);
  index.reserve(0);
  EXPECT_EQ(index.find(0), IdIndex::kNone);
  EXPECT_EQ(index.size(), 0u);
}

}  // namespace
