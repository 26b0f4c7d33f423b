#ifndef QUORVALE_TESTING_JOURNAL_FIXTURE_H_
#define QUORVALE_TESTING_JOURNAL_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "storage/data_file.h"
#include "storage/journal.h"
#include "storage/journaled_file.h"
#include "testing/person_record.h"
#include "testing/random_visit.h"
#include "testing/temp_dir.h"

// The data file of the network, as -write saves it.
inline std::string bytesOf(const FriendNetwork& network, const TempDir& dir) {
  const std::string path = dir.file("written.txt");
  EXPECT_TRUE(writeDataFile(network, path, systemFileSystem()).ok());
  return readWholeFile(path);
}

// A checkpoint of a crawl in a scratch folder: the file of one person,
// then random visits each appended to its journal, with the data file of
// the network after each, and the read of the checkpoint back.
class JournalFixture : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Starts a checkpoint of one person, then makes visits, each appended
  // to the journal, keeping the data file after each.
  void crawl(int visits) {
    network_.start(7);
    ASSERT_TRUE(file_.replace(network_).ok());
    recordEnds_.push_back(file_.journalSize());
    for (int i = 0; i < visits; ++i) visit();
  }

  void visit() {
    const Person* person = applyRandomVisit(network_, random_);
    ASSERT_NE(person, nullptr);
    std::string payload;
    appendVisit(network_, *person, positionOf(network_, *person), &payload);
    ASSERT_TRUE(file_.append(payload).ok());
    states_.push_back(bytesOf(network_, dir_));
    recordEnds_.push_back(file_.journalSize());
  }

  // The bytes of record n (from 1) of the journal.
  std::string record(const std::string& journal, size_t n) const {
    return journal.substr(recordEnds_[n - 1], recordEnds_[n] - recordEnds_[n - 1]);
  }

  // What a read of the checkpoint gives: the data file, or "" and the
  // message. A refused read is made again into a network that holds people
  // already, which it must leave as it was.
  std::string readBack(std::string* message = nullptr) {
    FriendNetwork network;
    Status status = readCheckpointFile(network, path_, systemFileSystem());
    if (message != nullptr) *message = status.message();
    if (status.ok()) return bytesOf(network, dir_);
    EXPECT_EQ(network.people().size(), 0u);
    FriendNetwork held;
    holdPeople(held);
    EXPECT_FALSE(readCheckpointFile(held, path_, systemFileSystem()).ok());
    expectHeldPeopleAlone(held);
    return "";
  }

  // Puts people in a network before a read.
  static void holdPeople(FriendNetwork& network) {
    network.start(99);
    network.setDetails(network.personAt(0), "Held", "Before");
    network.setFriends(network.personAt(0), {7, 100});
    network.addDiscovered(7, 1);
  }

  static void expectHeldPeopleAlone(const FriendNetwork& network) {
    EXPECT_EQ(recordsOf(network), (std::vector<PersonRecord>{makePerson(99, 0, "Held", "Before", 0, {7, 100}),
                                                             makePerson(7, 0, "Unknown", "Unknown", 1, {})}))
        << "a refused read loads nothing";
    EXPECT_EQ(network.findPerson(7), &network.people()[1]);
    EXPECT_EQ(network.startId(), 99);
    EXPECT_EQ(network.hopCount(), 2);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("crawl.ckpt");
  const std::string journalPath_ = journalPath(path_);
  JournaledFile file_{systemFileSystem(), path_};
  FriendNetwork network_;
  std::mt19937 random_{16};
  std::vector<std::string> states_;
  std::vector<uint64_t> recordEnds_;  // the journal's size after its first line, then after each record
};

#endif  // QUORVALE_TESTING_JOURNAL_FIXTURE_H_
