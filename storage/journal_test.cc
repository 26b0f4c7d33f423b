#include "storage/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "storage/data_file.h"
#include "testing/faulty_file_system.h"
#include "testing/person_record.h"
#include "testing/random_visit.h"
#include "testing/temp_dir.h"

namespace {

using Call = FaultyFileSystem::Call;

// The data file of the network, as -write saves it.
std::string bytesOf(const FriendNetwork& network, const TempDir& dir) {
  const std::string path = dir.file("written.txt");
  EXPECT_TRUE(writeDataFile(network, path, systemFileSystem()).ok());
  return readWholeFile(path);
}

class JournalTest : public testing::Test {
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

TEST_F(JournalTest, ReadGivesTheNetworkOfEveryVisitKept) {
  crawl(40);
  FriendNetwork read;
  ASSERT_TRUE(readCheckpointFile(read, path_, systemFileSystem()).ok());
  EXPECT_EQ(bytesOf(read, dir_), states_.back());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
  EXPECT_EQ(readWholeFile(path_), "1 people\nid 7\ntype 0\nUnknown\nUnknown\n0\n0: \n")
      << "a visit leaves the file as it was";

  // A read of the whole file sets the start person as the read of the
  // file and its journal does.
  FriendNetwork whole;
  writeWholeFile(dir_.file("whole.txt"), states_.back());
  ASSERT_TRUE(readDataFile(whole, dir_.file("whole.txt"), systemFileSystem()).ok());
  EXPECT_EQ(read.startId(), whole.startId());
  EXPECT_EQ(read.hopCount(), whole.hopCount());

  // Read after people already in the network, the journal's positions
  // count from the file's first person.
  FriendNetwork after;
  after.start(99);
  ASSERT_TRUE(readCheckpointFile(after, path_, systemFileSystem()).ok());
  EXPECT_EQ(after.people().size(), 1 + whole.people().size());
  EXPECT_EQ(after.friends(after.people()[1]).size(), whole.friends(whole.people()[0]).size());
}

// The record of a visit, byte for byte, so that the format is the one
// documented.
TEST_F(JournalTest, RecordHoldsItsNumberLengthHashAndCheck) {
  network_.start(7);
  Person& person = network_.personAt(0);
  network_.setDetails(person, "Ann", "Lund");
  network_.setFriends(person, {8, -1});
  std::string payload;
  appendVisit(network_, person, 0, &payload);
  EXPECT_EQ(payload, std::string("\0\0\0\0\0\0\0\0"
                                 "\0"
                                 "\3\0\0\0Ann"
                                 "\4\0\0\0Lund"
                                 "\2\0\0\0"
                                 "\x08\0\0\0"
                                 "\xff\xff\xff\xff",
                                 8 + 1 + 7 + 8 + 4 + 8));
  std::string record;
  appendRecord(3, payload, &record);
  ASSERT_EQ(record.size(), 24 + payload.size());
  EXPECT_EQ(record.substr(0, 12), std::string("\3\0\0\0\0\0\0\0\x24\0\0\0", 12));
  StreamHash hash;
  hash.add(payload.data(), payload.size());
  uint64_t stored = 0;
  for (int i = 7; i >= 0; --i) stored = stored << 8 | static_cast<unsigned char>(record[12 + i]);
  EXPECT_EQ(stored, hash.value());
  StreamHash head;
  head.add(record.data(), 20);
  uint32_t check = 0;
  for (int i = 3; i >= 0; --i) check = check << 8 | static_cast<unsigned char>(record[20 + i]);
  EXPECT_EQ(check, static_cast<uint32_t>(head.value()));
  EXPECT_EQ(record.substr(24), payload);
}

TEST_F(JournalTest, JournalCutInsideItsLastRecordLosesThatRecordOnly) {
  crawl(3);
  const std::string journal = readWholeFile(journalPath_);
  ASSERT_EQ(journal.size(), recordEnds_.back());
  // Every cut from the end of record 2, inside the head of record 3 or
  // inside its payload.
  for (size_t cut = recordEnds_[2]; cut < journal.size(); ++cut) {
    SCOPED_TRACE(cut);
    writeWholeFile(journalPath_, journal.substr(0, cut));
    std::string message;
    EXPECT_EQ(readBack(&message), states_[1]) << message;
  }
  writeWholeFile(journalPath_, journal);
  EXPECT_EQ(readBack(), states_[2]);
}

TEST_F(JournalTest, FlippedBitInAnyFieldOfARecordIsDamageNotACut) {
  crawl(3);
  const std::string journal = readWholeFile(journalPath_), file = readWholeFile(path_);
  const std::string damaged = journalPath_ + ": record ";
  const std::string refused = "; the journal is damaged, not cut short by a crash: nothing was loaded (" + path_ +
                              " reads alone once the journal is moved away, without the visits it holds)";
  const std::string head = " is damaged (its head does not match its check)" + refused;
  const std::string bytes = " is damaged (its bytes do not match their hash)" + refused;
  const struct {
    const char* field;
    size_t from, to;  // bytes of the record
    std::string message;
  } fields[] = {
      {"number", 0, 8, head},
      {"length", 8, 12, head},
      {"hash", 12, 20, head},
      {"check", 20, 24, head},
      {"payload: position, flags, name, location, friends", 24, 0, bytes},
  };
  // A record in the middle, and the last, whose length may run past the
  // end of the journal once flipped.
  for (size_t n : {2, 3}) {
    const size_t start = recordEnds_[n - 1];
    for (const auto& field : fields) {
      const size_t to = field.to != 0 ? field.to : record(journal, n).size();
      for (size_t at = field.from; at < to; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
          SCOPED_TRACE(std::string(field.field) + ", record " + std::to_string(n) + ", byte " + std::to_string(at) +
                       ", bit " + std::to_string(bit));
          std::string flipped = journal;
          flipped[start + at] = static_cast<char>(flipped[start + at] ^ (1 << bit));
          writeWholeFile(journalPath_, flipped);
          std::string message;
          ASSERT_EQ(readBack(&message), "");
          ASSERT_EQ(message, damaged + std::to_string(n) + field.message);
        }
      }
    }
  }
  EXPECT_EQ(readWholeFile(path_), file) << "the file is left as it was";
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
}

TEST_F(JournalTest, RemovedRepeatedOrSwappedRecordsAreDamage) {
  crawl(4);
  const std::string journal = readWholeFile(journalPath_);
  const std::string first = journal.substr(0, recordEnds_[0]);
  auto records = [&](std::vector<size_t> order) {
    std::string out = first;
    for (size_t n : order) out += record(journal, n);
    return out;
  };
  const struct {
    const char* what;
    std::string journal;
    int record;  // the record refused
    int holds;   // the number it holds
  } cases[] = {
      {"the first removed", records({2, 3, 4}), 1, 2},
      {"one in the middle removed", records({1, 3, 4}), 2, 3},
      {"two swapped", records({1, 3, 2, 4}), 2, 3},
      {"the last two swapped", records({1, 2, 4, 3}), 3, 4},
      {"one repeated", records({1, 2, 2, 3, 4}), 3, 2},
      {"the last repeated", records({1, 2, 3, 4, 4}), 5, 4},
      {"the journal repeated after itself", records({1, 2, 3, 4, 1, 2, 3, 4}), 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeWholeFile(journalPath_, c.journal);
    std::string message;
    EXPECT_EQ(readBack(&message), "");
    EXPECT_EQ(message.substr(0, message.find(';')),
              journalPath_ + ": record " + std::to_string(c.record) + " is damaged (it holds the number " +
                  std::to_string(c.holds) + ": a record is missing before it, or it is repeated or out of place)");
  }
  // Only the last record's removal cannot be told from a crash before it.
  writeWholeFile(journalPath_, records({1, 2, 3}));
  EXPECT_EQ(readBack(), states_[2]);
}

// Records whose framing holds but that no crawl could have written: the
// network is left as it was before the read, though the file and the
// records before were loaded.
TEST_F(JournalTest, RecordThatCannotBeAppliedLoadsNothing) {
  crawl(2);
  const std::string journal = readWholeFile(journalPath_);
  const std::string firstPayload = record(journal, 1).substr(24);
  auto withThird = [&](const std::string& payload) {
    std::string out = journal;
    appendRecord(3, payload, &out);
    return out;
  };
  network_.setDetails(network_.personAt(0), "Br\nam", "Ghent");
  std::string lineFeed;
  appendVisit(network_, network_.personAt(0), 0, &lineFeed);
  std::string farAway = firstPayload;
  farAway[0] = 100;
  const struct {
    const char* what;
    std::string journal;
    std::string message;
  } cases[] = {
      {"a line feed in a name, which the data file cannot hold", withThird(lineFeed), "record 3 is malformed"},
      {"cut inside its friend list", withThird(firstPayload.substr(0, firstPayload.size() - 1)),
       "record 3 is malformed"},
      {"a person who is not there", withThird(farAway), "record 3 names person 100, who is not there"},
      {"friends given twice", withThird(firstPayload), "record 3 gives friends to person 7, who has them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeWholeFile(journalPath_, c.journal);
    std::string message;
    EXPECT_EQ(readBack(&message), "");
    EXPECT_EQ(message.substr(0, message.find(';')), journalPath_ + ": " + c.message);
  }
}

TEST_F(JournalTest, JournalThatFailsToReadAfterTheFileLoadsNothing) {
  crawl(3);
  FaultyFileSystem counting;
  FriendNetwork whole;
  ASSERT_TRUE(readCheckpointFile(whole, path_, counting).ok());
  // The last read is the journal's end, after the file was loaded.
  FaultyFileSystem fileSystem;
  fileSystem.failOn(Call::kRead, counting.count(Call::kRead), EIO);
  FriendNetwork network;
  holdPeople(network);
  Status status = readCheckpointFile(network, path_, fileSystem);
  EXPECT_EQ(status.message(), journalPath_ + ": read failed: Input/output error");
  expectHeldPeopleAlone(network);
}

TEST_F(JournalTest, JournalThatIsNotTheFilesIsRefused) {
  crawl(5);
  const std::string file = readWholeFile(path_), journal = readWholeFile(journalPath_);
  std::string otherVersion = file;
  otherVersion[otherVersion.find("Unknown")] = 'u';
  std::string firstFormat = journal;
  firstFormat[firstFormat.find('2')] = '1';
  const std::string notThis = journalPath_ + ": not the journal of " + path_ +
                              " as it is now: it extends an older version of it (replaced since, by a -write say) "
                              "or another file; not applied (it may be removed, to read " +
                              path_ + " alone)";
  const struct {
    const char* what;
    std::string file;
    std::string journal;
    std::string next;  // FILE.journal.next, or none when empty
    std::string message;
  } cases[] = {
      {"another file's journal", "2 people\n" + file.substr(9) + file.substr(9), journal, "", notThis},
      {"another version, same size", otherVersion, journal, "", notThis},
      {"another version, grown", file + "\n", journal, "", notThis},
      {"not a journal", file, "quorvale data\n", "", notThis},
      {"next journal, of another version", otherVersion, journal, journal, notThis},
      {"empty", file, "", "",
       journalPath_ + ": the journal is empty; not applied (it holds no visit: remove it to read " + path_ + " alone)"},
      {"of the earlier format", file, firstFormat, "",
       journalPath_ +
           ": a journal in the format of an earlier quorvale, which this one does not read; not applied (finish the "
           "crawl with the quorvale that wrote it, or remove the journal to read " +
           path_ + " alone, without the visits since it was written)"},
      // The replace stopped between its two renames: the file is the new
      // one and FILE.journal.next its journal.
      {"next journal of the new file", file, "quorvale journal 2 0 0000000000000000\n", journal, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeWholeFile(path_, c.file);
    writeWholeFile(journalPath_, c.journal);
    if (!c.next.empty()) writeWholeFile(nextJournalPath(path_), c.next);
    std::string message;
    const std::string read = readBack(&message);
    EXPECT_EQ(message, c.message);
    if (c.message.empty()) {
      EXPECT_EQ(read, states_.back());
    }
    unlink(nextJournalPath(path_).c_str());
  }
}

TEST_F(JournalTest, ReplaceInTheBackgroundKeepsTheVisitsAppendedMeanwhile) {
  crawl(30);
  ASSERT_TRUE(file_.startReplace(network_).ok());
  for (int i = 0; i < 5; ++i) {
    visit();
    // Until the replace is in place, the old file and journal hold it all.
    if (file_.replacing()) {
      EXPECT_EQ(readBack(), states_.back());
    }
  }
  Status outcome = Status::Ok();
  while (!file_.replaceEnded(&outcome)) usleep(1000);
  ASSERT_TRUE(outcome.ok()) << outcome.message();
  EXPECT_EQ(readBack(), states_.back());
  // The visits go on in the new journal, numbered after those it was
  // given.
  for (int i = 0; i < 3; ++i) visit();
  EXPECT_EQ(readBack(), states_.back());
  EXPECT_EQ(file_.fileSize(), readWholeFile(path_).size());
  EXPECT_EQ(file_.journalSize(), readWholeFile(journalPath_).size());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
}

// Fails what a full disk or a refused rename fails in putting a new version
// in place: the write of its journal's first line, or the rename of the
// new version over the file.
class FailingInstall : public PosixFileSystem {
 public:
  FailingInstall(std::string path, bool failRename) : path_(std::move(path)), failRename_(failRename) {}

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = PosixFileSystem::open(path, flags, mode);
    if (path == nextJournalPath(path_)) nextJournal_ = fd;
    return fd;
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    if (!failRename_ && fd == nextJournal_) {
      errno = ENOSPC;
      return -1;
    }
    return PosixFileSystem::write(fd, data, size);
  }
  int rename(const char* from, const char* to) override {
    if (failRename_ && to == path_) {
      errno = EACCES;
      return -1;
    }
    return PosixFileSystem::rename(from, to);
  }

 private:
  const std::string path_;
  const bool failRename_;
  int nextJournal_ = -1;
};

TEST_F(JournalTest, ReplaceThatFailsLeavesTheFileItsJournalAndNoTemporaryFile) {
  crawl(10);
  const std::string file = readWholeFile(path_), journal = readWholeFile(journalPath_);
  for (bool background : {false, true}) {
    for (bool failRename : {false, true}) {
      SCOPED_TRACE(std::string(background ? "in the background, " : "") +
                   (failRename ? "rename refused" : "disk full"));
      FailingInstall fileSystem(path_, failRename);
      JournaledFile failing(fileSystem, path_);
      Status outcome = Status::Ok();
      if (background) {
        ASSERT_TRUE(failing.startReplace(network_).ok());
        while (!failing.replaceEnded(&outcome)) usleep(1000);
      } else {
        outcome = failing.replace(network_);
      }
      EXPECT_EQ(outcome.message(), failRename ? path_ + ": rename failed: Permission denied"
                                              : nextJournalPath(path_) + ": write failed: No space left on device");
      EXPECT_FALSE(failing.tied());
      EXPECT_EQ(readWholeFile(path_), file);
      EXPECT_EQ(readWholeFile(journalPath_), journal);
      EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
    }
  }
}

// A replace whose process is killed as it writes leaves its temporary
// file, which the next save of the file removes.
TEST_F(JournalTest, TemporaryFileOfAKilledReplaceGoesWithTheNextOne) {
  crawl(10);
  FaultyFileSystem fileSystem;
  JournaledFile killed(fileSystem, path_);
  fileSystem.dieOn(Call::kFsync, fileSystem.count(Call::kFsync) + 1);
  ASSERT_TRUE(killed.startReplace(network_).ok());
  fileSystem.failOn(Call::kFsync, 0, 0);  // the child alone dies
  Status outcome = Status::Ok();
  while (!killed.replaceEnded(&outcome)) usleep(1000);
  EXPECT_EQ(outcome.message(), path_ + ": the process writing its new version ended before it was done");
  EXPECT_EQ(dir_.names().size(), 4u) << "the file, its journal, written.txt and the temporary file";
  EXPECT_EQ(readBack(), states_.back());

  ASSERT_TRUE(killed.replace(network_).ok());
  EXPECT_EQ(readWholeFile(path_), states_.back());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "crawl.ckpt.journal", "written.txt"}));
}

// A save of the file replaces the version that its journal extends: the
// journal goes, so that the next read reads the new file.
TEST_F(JournalTest, SaveOfTheFileRemovesItsJournal) {
  crawl(5);
  const std::string journal = readWholeFile(journalPath_);
  const std::string link = dir_.file("link.txt");
  ASSERT_EQ(symlink("crawl.ckpt", link.c_str()), 0);
  for (const std::string& saved : {path_, link}) {
    SCOPED_TRACE(saved);
    writeWholeFile(journalPath_, journal);
    writeWholeFile(nextJournalPath(path_), journal);
    if (saved == link) writeWholeFile(journalPath(link), journal);
    ASSERT_TRUE(writeDataFile(network_, saved, systemFileSystem()).ok());
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.ckpt", "link.txt", "written.txt"}));
    EXPECT_EQ(readBack(), states_.back());
  }
}

// Refuses to remove a journal, as a folder of another owner with its
// sticky bit set would.
class KeepsJournals : public PosixFileSystem {
 public:
  int unlink(const char* path) override {
    if (std::string_view(path).ends_with(".journal")) {
      errno = EPERM;
      return -1;
    }
    return PosixFileSystem::unlink(path);
  }
};

TEST_F(JournalTest, SaveThatCannotRemoveTheJournalSaysSo) {
  crawl(5);
  KeepsJournals fileSystem;
  Status status = writeDataFile(network_, path_, fileSystem);
  EXPECT_EQ(status.message(), journalPath_ + ": the journal of the version of " + path_ +
                                  " just replaced could not be removed (remove it before the next -read): Operation "
                                  "not permitted");
  EXPECT_EQ(readWholeFile(path_), states_.back()) << "the file is saved";
  std::string message;
  EXPECT_EQ(readBack(&message), "");
  EXPECT_EQ(message.substr(0, message.find(':', journalPath_.size() + 1)),
            journalPath_ + ": not the journal of " + path_ + " as it is now");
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
