#include "storage/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "storage/data_file.h"
#include "testing/random_visit.h"
#include "testing/temp_dir.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The data file of the network, as -write saves it.
std::string bytesOf(const FriendNetwork& network, const TempDir& dir) {
  const std::string path = dir.file("written.txt");
  EXPECT_TRUE(writeDataFile(network, path, systemFileSystem()).ok());
  return readAll(path);
}

class JournalTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Starts a checkpoint of one person, then makes visits, each appended
  // to the journal, keeping the data file after each.
  void crawl(int visits) {
    network_.start(7);
    ASSERT_TRUE(file_.replace(network_).ok());
    for (int i = 0; i < visits; ++i) {
      const Person* person = applyRandomVisit(network_, random_);
      ASSERT_NE(person, nullptr);
      std::string record;
      appendVisitRecord(network_, *person, positionOf(network_, *person), &record);
      ASSERT_TRUE(file_.append(record).ok());
      states_.push_back(bytesOf(network_, dir_));
      journalEnds_.push_back(file_.journalSize());
    }
  }

  // What a read of the checkpoint gives: the data file, or "" and the
  // message.
  std::string readBack(std::string* message = nullptr, size_t* people = nullptr) {
    FriendNetwork network;
    Status status = readCheckpointFile(network, path_, systemFileSystem());
    if (message != nullptr) *message = status.message();
    if (people != nullptr) *people = network.people().size();
    return status.ok() ? bytesOf(network, dir_) : "";
  }

  TempDir dir_;
  const std::string path_ = dir_.file("crawl.ckpt");
  JournaledFile file_{systemFileSystem(), path_};
  FriendNetwork network_;
  std::mt19937 random_{16};
  std::vector<std::string> states_;
  std::vector<uint64_t> journalEnds_;
};

TEST_F(JournalTest, ReadGivesTheNetworkOfEveryVisitKept) {
  crawl(40);
  EXPECT_EQ(readBack(), states_.back());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
  EXPECT_EQ(readAll(path_), "1 people\nid 7\ntype 0\nUnknown\nUnknown\n0\n0: \n")
      << "a visit leaves the file as it was";

  // A read of the whole file sets the start person as the read of the
  // file and its journal does.
  FriendNetwork whole, journaled;
  writeAll(dir_.file("whole.txt"), states_.back());
  ASSERT_TRUE(readDataFile(whole, dir_.file("whole.txt"), systemFileSystem()).ok());
  ASSERT_TRUE(readCheckpointFile(journaled, path_, systemFileSystem()).ok());
  EXPECT_EQ(journaled.startId(), whole.startId());
  EXPECT_EQ(journaled.hopCount(), whole.hopCount());

  // Read after people already in the network, the journal's positions
  // count from the file's first person.
  FriendNetwork after;
  after.start(99);
  ASSERT_TRUE(readCheckpointFile(after, path_, systemFileSystem()).ok());
  EXPECT_EQ(after.people().size(), 1 + whole.people().size());
  EXPECT_EQ(after.friends(after.people()[1]).size(), whole.friends(whole.people()[0]).size());
}

TEST_F(JournalTest, JournalCutInsideItsLastRecordLosesThatRecordOnly) {
  crawl(3);
  const std::string journal = readAll(journalPath(path_));
  ASSERT_EQ(journal.size(), journalEnds_.back());
  for (size_t cut = journalEnds_[1]; cut < journal.size(); ++cut) {
    SCOPED_TRACE(cut);
    writeAll(journalPath(path_), journal.substr(0, cut));
    std::string message;
    EXPECT_EQ(readBack(&message), states_[1]) << message;
  }
  writeAll(journalPath(path_), journal);
  EXPECT_EQ(readBack(), states_[2]);
}

TEST_F(JournalTest, JournalOfAnotherFileOrVersionIsRefused) {
  crawl(5);
  const std::string file = readAll(path_), journal = readAll(journalPath(path_));
  std::string otherVersion = file;
  otherVersion[otherVersion.find("Unknown")] = 'u';
  const std::string refused = journalPath(path_) + ": the journal of another file, or of another version of " + path_ +
                              "; not applied (remove it to read the file alone)";
  const struct {
    const char* what;
    std::string file;
    std::string journal;
    std::string next;  // FILE.journal.next, or none when empty
    std::string message;
  } cases[] = {
      {"another file's journal", "2 people\n" + file.substr(9) + file.substr(9), journal, "", refused},
      {"another version, same size", otherVersion, journal, "", refused},
      {"another version, grown", file + "\n", journal, "", refused},
      {"not a journal", file, "quorvale data\n", "", refused},
      {"next journal, of another version", otherVersion, journal, journal, refused},
      // The replace stopped between its two renames: the file is the new
      // one and FILE.journal.next its journal.
      {"next journal of the new file", file, "quorvale journal 1 0 0000000000000000\n", journal, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeAll(path_, c.file);
    writeAll(journalPath(path_), c.journal);
    if (!c.next.empty()) writeAll(nextJournalPath(path_), c.next);
    std::string message;
    size_t people = 1;
    const std::string read = readBack(&message, &people);
    EXPECT_EQ(message, c.message);
    if (c.message.empty()) {
      EXPECT_EQ(read, states_.back());
    } else {
      EXPECT_EQ(people, 0u) << "nothing of the file is loaded";
    }
    unlink(nextJournalPath(path_).c_str());
  }
}

TEST_F(JournalTest, DamagedRecordIsRefusedBeforeAnythingIsLoaded) {
  crawl(3);
  std::string journal = readAll(journalPath(path_));
  journal[journalEnds_[0] + 14] ^= 0x20;  // inside the second record's bytes
  writeAll(journalPath(path_), journal);
  std::string message;
  size_t people = 1;
  EXPECT_EQ(readBack(&message, &people), "");
  EXPECT_EQ(message, journalPath(path_) + ": record 2 is damaged");
  EXPECT_EQ(people, 0u);
}

// A record whose hash holds but whose name the data file could not hold
// would make a network that writes a file no read takes.
TEST_F(JournalTest, RecordWithALineFeedInATextIsRefused) {
  crawl(1);
  Person& person = network_.personAt(0);
  network_.setDetails(person, "Br\nam", "Ghent");
  std::string record;
  appendVisitRecord(network_, person, 0, &record);
  ASSERT_TRUE(file_.append(record).ok());
  std::string message;
  EXPECT_EQ(readBack(&message), "");
  EXPECT_EQ(message, journalPath(path_) + ": record 2 is malformed");
}

TEST_F(JournalTest, ReplaceInTheBackgroundKeepsTheVisitsAppendedMeanwhile) {
  crawl(30);
  ASSERT_TRUE(file_.startReplace(network_).ok());
  for (int i = 0; i < 5; ++i) {
    const Person* person = applyRandomVisit(network_, random_);
    std::string record;
    appendVisitRecord(network_, *person, positionOf(network_, *person), &record);
    ASSERT_TRUE(file_.append(record).ok());
    // Until the replace is in place, the old file and journal hold it all.
    if (file_.replacing()) {
      EXPECT_EQ(readBack(), bytesOf(network_, dir_));
    }
  }
  Status outcome = Status::Ok();
  while (!file_.replaceEnded(&outcome)) usleep(1000);
  ASSERT_TRUE(outcome.ok()) << outcome.message();
  EXPECT_EQ(readBack(), bytesOf(network_, dir_));
  EXPECT_EQ(file_.fileSize(), readAll(path_).size());
  EXPECT_EQ(file_.journalSize(), readAll(journalPath(path_)).size());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
}

TEST(StreamHashTest, SameHashHoweverTheBytesAreCut) {
  const std::string bytes = "the quick brown fox jumps over the lazy dog, 0123456789";
  StreamHash whole;
  whole.add(bytes.data(), bytes.size());
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); second += 3) {
      StreamHash cut;
      cut.add(bytes.data(), first);
      cut.add(bytes.data() + first, second - first);
      cut.add(bytes.data() + second, bytes.size() - second);
      ASSERT_EQ(cut.value(), whole.value()) << first << " " << second;
    }
  }
  StreamHash shorter;
  shorter.add(bytes.data(), bytes.size() - 1);
  EXPECT_NE(shorter.value(), whole.value());
}

}  // namespace
