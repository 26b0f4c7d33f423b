#include "site/edge_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<int32_t, int32_t>> pairsOf(const std::vector<Edge>& edges) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const Edge& edge : edges) pairs.emplace_back(edge.a, edge.b);
  return pairs;
}

TEST(ParseEdgeList, ReadsGoodInputs) {
  struct Case {
    const char* text;
    std::vector<std::pair<int32_t, int32_t>> edges;
  };
  const Case cases[] = {
      {"", {}},
      {"1 2", {{1, 2}}},
      {"1 2\n3 4\n", {{1, 2}, {3, 4}}},
      {"# a comment\n\n   \n1\t2\r\n", {{1, 2}}},
      {"  5   6   # trailing comment\n", {{5, 6}}},
      {"-2147483648 2147483647\n", {{-2147483647 - 1, 2147483647}}},
      {"+7 007\n", {{7, 7}}},
      {"1 2\n#\n2 1\n", {{1, 2}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Edge> edges;
    Status status = parseEdgeList(c.text, &edges);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(pairsOf(edges), c.edges);
  }
}

TEST(ParseEdgeList, NamesTheLineOfMalformedInput) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"1\n", "line 1: expected two member ids, found '1'"},
      {"1 2\n\n1 2 3\n", "line 3: expected two member ids, found '1 2 3'"},
      {"1 2\na b\n", "line 2: 'a' is not a member id"},
      {"1 2x\n", "line 1: '2x' is not a member id"},
      {"2147483648 1\n", "line 1: '2147483648' is not a member id"},
      {"1 -2147483649\n", "line 1: '-2147483649' is not a member id"},
      {"1,2\n", "line 1: expected two member ids, found '1,2'"},
      {"1 2\r\n3 4\r\n5\r\n", "line 3: expected two member ids, found '5'"},
      {"1 - 2\n", "line 1: expected two member ids"},
      {"1 +\n", "line 1: '+' is not a member id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Edge> edges;
    Status status = parseEdgeList(c.text, &edges);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().rfind(c.error, 0), 0u) << status.message();
  }
}

TEST(NetworkFromEdges, MakesMutualFriendshipsOnceInFileOrder) {
  std::vector<Edge> edges = {{5, 3}, {3, 9}, {9, 5}, {3, 5}, {5, 3}, {7, 7}, {-1, 3}};
  MemberNetwork network = networkFromEdges(edges, 1, 0);
  ASSERT_EQ(network.size(), 5u);
  EXPECT_EQ(network.find(3)->friends, (std::vector<int32_t>{5, 9, -1}));
  EXPECT_EQ(network.find(5)->friends, (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(network.find(9)->friends, (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(network.find(-1)->friends, (std::vector<int32_t>{3}));
  EXPECT_TRUE(network.find(7)->friends.empty());
  EXPECT_EQ(network.members().front().id, -1);
}

TEST(NetworkFromEdges, MadeUpIdentityDependsOnIdAndSeedOnly) {
  MemberNetwork one = networkFromEdges({{1, 2}, {2, 3}}, 9, 0);
  MemberNetwork other = networkFromEdges({{3, 4}}, 9, 0);
  EXPECT_EQ(one.find(3)->name, other.find(3)->name);
  EXPECT_EQ(one.find(3)->location, other.find(3)->location);
  EXPECT_FALSE(one.find(3)->name.empty());
  EXPECT_TRUE(networkFromEdges({{1, 2}}, 9, 1).find(1)->suspended);

  bool nameDiffers = false;
  for (int32_t id = 1; id <= 20; ++id)
    nameDiffers |=
        networkFromEdges({{id, 0}}, 9, 0).find(id)->name != networkFromEdges({{id, 0}}, 10, 0).find(id)->name;
  EXPECT_TRUE(nameDiffers);
}

class EdgeListFile : public testing::Test {
 protected:
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  void TearDown() override { std::remove(path_.c_str()); }
  // One file per test, since ctest runs the tests of this fixture at once.
  std::string path_ = testing::TempDir() + "site_edge_list_test_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
};

TEST_F(EdgeListFile, ReadsAFile) {
  write("# friends\n1 2\n2 3\n");
  std::vector<Edge> edges;
  ASSERT_TRUE(readEdgeListFile(path_, &edges).ok());
  EXPECT_EQ(edges.size(), 2u);
}

TEST_F(EdgeListFile, ErrorsNameTheFile) {
  write("1 2\n3\n");
  std::vector<Edge> edges;
  EXPECT_EQ(readEdgeListFile(path_, &edges).message(), path_ + ": line 2: expected two member ids, found '3'");
  write("# nothing but a comment\n");
  edges.clear();
  EXPECT_EQ(readEdgeListFile(path_, &edges).message(), path_ + ": holds no friendships");
  EXPECT_EQ(readEdgeListFile(path_ + ".missing", &edges).message().rfind(path_ + ".missing: cannot open", 0), 0u);
}

}  // namespace
