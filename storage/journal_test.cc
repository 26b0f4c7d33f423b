#include "storage/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "storage/data_file.h"
#include "testing/faulty_file_system.h"
#include "testing/journal_fixture.h"
#include "testing/temp_dir.h"

namespace {

using Call = FaultyFileSystem::Call;

class JournalTest : public JournalFixture {};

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
  EXPECT_EQ(status.message(), journalPath_ +
                                  ": could not be removed (Operation not permitted); it extends the version of " +
                                  path_ + " just replaced: remove it before the next -read of it");
  EXPECT_EQ(readWholeFile(path_), states_.back()) << "the file is saved";
  std::string message;
  EXPECT_EQ(readBack(&message), "");
  EXPECT_EQ(message.substr(0, message.find(':', journalPath_.size() + 1)),
            journalPath_ + ": not the journal of " + path_ + " as it is now");
}

}  // namespace
