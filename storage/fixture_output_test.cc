// The data file, the DOT export, the GraphML export and the CSV export of a
// crawl of the simulated site (with a few hand-made records after it: a later
// record of the start id, hostile bytes, a suspended person), byte for byte
// as this program wrote them when the fixture was made. A change in how the
// network holds people must not move a byte.

#include <string>

#include "gtest/gtest.h"
#include "network/friend_network.h"
#include "storage/csv_export.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "storage/graphml_export.h"
#include "storage/neato_export.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"

namespace {

const std::string kFixtures = QUORVALE_STORAGE_TESTDATA;

TEST(FixtureOutputTest, ReadWriteAndExportsGiveTheRecordedBytes) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  FriendNetwork network;
  Status status = readDataFile(network, kFixtures + "/crawl.txt", systemFileSystem());
  ASSERT_TRUE(status.ok()) << status.message();
  MemoryStream stats;
  network.printStats(stats.file());
  EXPECT_EQ(stats.text(), "stats: There are 561 people.\n       There are details known for 25 of them.\n");

  ASSERT_TRUE(writeDataFile(network, dir.file("crawl.txt"), systemFileSystem()).ok());
  EXPECT_EQ(readWholeFile(dir.file("crawl.txt")), readWholeFile(kFixtures + "/crawl.txt"));

  MemoryStream console;
  ASSERT_TRUE(writeNeatoFile(network, dir.file("crawl.dot"), 2, console.file(), systemFileSystem()).ok());
  EXPECT_EQ(readWholeFile(dir.file("crawl.dot")), readWholeFile(kFixtures + "/crawl.dot"));
  EXPECT_EQ(console.text(),
            "  Building array of unique connections (\"friendships\") ...\n"
            "  Found 714 friendships, 249 within 2 hops, writing file ...");

  ASSERT_TRUE(writeGraphmlFile(network, dir.file("crawl.graphml"), 2, systemFileSystem()).ok());
  EXPECT_EQ(readWholeFile(dir.file("crawl.graphml")), readWholeFile(kFixtures + "/crawl.graphml"));

  ASSERT_TRUE(
      writeCsvFiles(network, dir.file("crawl.people.csv"), dir.file("crawl.friendships.csv"), 2, systemFileSystem())
          .ok());
  EXPECT_EQ(readWholeFile(dir.file("crawl.people.csv")), readWholeFile(kFixtures + "/crawl.people.csv"));
  EXPECT_EQ(readWholeFile(dir.file("crawl.friendships.csv")), readWholeFile(kFixtures + "/crawl.friendships.csv"));
}

}  // namespace
