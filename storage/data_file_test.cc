#include "storage/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "network/friend_network.h"
#include "storage/file_system.h"
#include "testing/faulty_file_system.h"
#include "testing/person_record.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::string_literals;

void expectSamePeople(const FriendNetwork& network, const std::vector<PersonRecord>& want) {
  const std::vector<PersonRecord> got = recordsOf(network);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "person " << i;
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // The network after reading a file of this text.
  Status readText(FriendNetwork& network, const std::string& text) {
    writeWholeFile(path_, text);
    return readDataFile(network, path_, systemFileSystem());
  }

  // The same text read from a FIFO at fifo_, which is read and not mapped.
  Status readTextFromFifo(FriendNetwork& network, const std::string& text) {
    if (access(fifo_.c_str(), F_OK) != 0 && mkfifo(fifo_.c_str(), 0600) != 0) return Status::IOError("no FIFO");
    // A refused file is not read to its end: the writer then meets a FIFO
    // without a reader, and is told so by EPIPE.
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
      int fd = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
      for (size_t done = 0; fd >= 0 && done < text.size();) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
      }
      if (fd >= 0) close(fd);
    });
    Status status = readDataFile(network, fifo_, systemFileSystem());
    writer.join();
    return status;
  }

  // Reads the text from a regular file or from a FIFO, and names the path.
  Status readTextFrom(bool fifo, FriendNetwork& network, const std::string& text, std::string* path) {
    *path = fifo ? fifo_ : path_;
    return fifo ? readTextFromFifo(network, text) : readText(network, text);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("crawl.txt");
  const std::string fifo_ = dir_.file("fifo.txt");
};

TEST_F(DataFileTest, WritesEveryPersonInTheFileFormat) {
  FriendNetwork network;
  network.start(1001);
  Person& first = *network.findPerson(1001);
  network.setDetails(first, "Maja Lindqvist", "Lund, Sweden");
  network.setFriends(first, {12, 40});
  network.addPerson(makePerson(12, 1, "Unknown", "Unknown", 1, {}).fields());
  network.addPerson(makePerson(-40, 7, "Zero\0cut"s, "Porto", -2, {INT_MIN, INT_MAX, 0}).fields());
  network.addPerson(makePerson(5, 0, "Ends in\r", "Mid\rdle", 1, {}).fields());
  ASSERT_TRUE(writeDataFile(network, path_, systemFileSystem()).ok());
  EXPECT_EQ(readWholeFile(path_),
            "4 people\n"
            "id 1001\ntype 0\nMaja Lindqvist\nLund, Sweden\n0\n2:  12 40\n"
            "id 12\ntype 1\nUnknown\nUnknown\n1\n0: \n"
            "id -40\ntype 7\nZero\0cut\nPorto\n-2\n3:  -2147483648 2147483647 0\n"
            "id 5\ntype 0\nEnds in\r\r\nMid\rdle\n1\n0: \n"s);

  FriendNetwork empty;
  ASSERT_TRUE(writeDataFile(empty, path_, systemFileSystem()).ok());
  EXPECT_EQ(readWholeFile(path_), "0 people\n");
}

TEST_F(DataFileTest, HostileRecordsComeBackFieldForField) {
  std::vector<int32_t> manyFriends;
  for (int64_t i = 0; i < 300000; ++i) manyFriends.push_back(static_cast<int32_t>(i * 7919 % 2000003) - 1000000);
  const std::vector<PersonRecord> cases = {
      makePerson(1, 0, "", "", 0, {}),
      makePerson(2, 0, "   \t ", " ", 1, {1}),
      makePerson(3, 0, "  Ann leads with blanks", "\tTown", 1, {}),
      makePerson(4, 0, "carriage\rreturn inside", "a\r\rb", 1, {}),
      makePerson(5, 0, std::string(100 * 1024, 'n'), std::string(5000, 'l'), 2, {}),
      makePerson(-6, 0, "negative", "numbers", -3, {-1, INT_MIN, INT_MAX}),
      makePerson(INT_MIN, INT_MAX, "extremes", "x", INT_MIN, {}),
      makePerson(7, 7, "type seven", "x", 2, {}),
      makePerson(8, -1, "type minus one", "x", 2, {}),
      makePerson(9, 0, "many friends", "x", 2, manyFriends),
      makePerson(10, 0, "id 5", "0: ", 2, {}),
      makePerson(11, 0, "2 people", "type 1", 2, {}),
      makePerson(12, 0, "trailing blanks  ", "\v\f", 2, {}),
      makePerson(13, 0, "bytes \xff\xfe\x01 and \"quotes\" \\", "Malm\xc3\xb6", 2, {}),
      makePerson(14, 0, "Unknown", "Unknown", 2, {}),
      makePerson(15, 0, "zero\0bytes\0"s, "\0"s, 2, {}),
      makePerson(16, 0, "ends in carriage returns\r\r", "\r", 2, {}),
      makePerson(18, 0, "\r", "\r\0\r"s, 2, {}),
      makePerson(17, 0, "ids of every length", "x", 2,
                 {0, 7, -12, 345, -6789, 12345, -678901, 2345678, -90123456, 123456789, -1234567890, 2147483647,
                  -2147483647, INT_MIN, 1000000000, -999999999, 99999999, 100000000}),
  };
  for (const PersonRecord& hostile : cases) {
    SCOPED_TRACE(hostile.name.substr(0, 40));
    // Between two plain records, so that a record that loses step shows.
    const std::vector<PersonRecord> want = {makePerson(100, 0, "Before", "Here", 0, {hostile.id}), hostile,
                                            makePerson(101, 0, "After", "There", 0, {})};
    FriendNetwork written;
    for (const PersonRecord& person : want) written.addPerson(person.fields());
    ASSERT_TRUE(writeDataFile(written, path_, systemFileSystem()).ok());

    FriendNetwork read;
    Status status = readDataFile(read, path_, systemFileSystem());
    ASSERT_TRUE(status.ok()) << status.message();
    expectSamePeople(read, want);
    EXPECT_EQ(read.startId(), 100);
    EXPECT_EQ(read.currentHop(), 0);
    EXPECT_EQ(read.hopCount(), std::max(1, hostile.hops + 1));
  }
}

// A regular file is mapped a window at a time: the edges of the windows
// fall inside a friend id, the word "type", a name, a location and a friend
// count, and after a line feed, each where the quick run over the ids or the
// byte-wise reading has to carry on into the next window.
TEST_F(DataFileTest, FieldsAcrossTheEdgesOfTheWindowsReadWhole) {
  const struct {
    std::string block;  // a person after a filler, the edge `at` bytes in
    size_t at;
    PersonRecord want;
  } edges[] = {
      {"id 5\ntype 0\nAnn\nLund\n1\n3:  1234567 -42 2147483647\n", 30,
       makePerson(5, 0, "Ann", "Lund", 1, {1234567, -42, 2147483647})},
      {"id 6\ntype 3\nBo\nX\n1\n0: \n", 6, makePerson(6, 3, "Bo", "X", 1, {})},
      {"id 7\ntype 0\nA long name\0here\nY\n2\n0: \n"s, 19, makePerson(7, 0, "A long name\0here"s, "Y", 2, {})},
      {"id 8\ntype 0\nC\nMalm\xc3\xb6 \r\n2\n0: \n", 19, makePerson(8, 0, "C", "Malm\xc3\xb6 ", 2, {})},
      // The line feed after a carriage return starts a window.
      {"id 11\ntype 0\nH\r\nI\r\r\n3\n0: \n", 15, makePerson(11, 0, "H", "I\r", 3, {})},
      {"id 9\ntype 0\nD\nE\n2\n10:  1 2 3 4 5 6 7 8 9 10\n", 19,
       makePerson(9, 0, "D", "E", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
      {"id 10\ntype 0\nF\nG\n3\n1:  99\n", 6, makePerson(10, 0, "F", "G", 3, {99})},
  };
  std::string text = std::to_string(2 * std::size(edges)) + " people\n";
  std::vector<PersonRecord> want;
  for (size_t i = 0; i < std::size(edges); ++i) {
    // A filler whose friend line, padded with blanks, ends where the block
    // has to start for the edge to fall at.
    const size_t edge = (i + 1) * kDataFileWindowSize;
    const std::string filler = "id 1\ntype 0\nfiller\nx\n0\n3:  1 2 3";
    const size_t blanks = edge - edges[i].at - text.size() - filler.size() - 1;
    text += filler + std::string(blanks, ' ') + "\n" + edges[i].block;
    ASSERT_EQ(text.substr(edge - edges[i].at, 2), edges[i].block.substr(0, 2));
    want.push_back(makePerson(1, 0, "filler", "x", 0, {1, 2, 3}));
    want.push_back(edges[i].want);
  }
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "from a FIFO" : "mapped");
    FriendNetwork network;
    std::string path;
    Status status = readTextFrom(fifo, network, text, &path);
    ASSERT_TRUE(status.ok()) << status.message();
    expectSamePeople(network, want);
  }
}

TEST_F(DataFileTest, AcceptsTheWhiteSpaceThePatternsAllow) {
  const struct {
    const char* what;
    std::string text;
    std::vector<PersonRecord> want;
  } cases[] = {
      {"line ends of carriage return and line feed, empty texts among them",
       "2 people\r\nid 1\r\ntype 0\r\nAnn\r\nLund\r\n0\r\n1:  2\r\nid 2\r\ntype 1\r\n\r\n\r\n1\r\n0: \r\n",
       {makePerson(1, 0, "Ann", "Lund", 0, {2}), makePerson(2, 1, "", "", 1, {})}},
      {"a name on the type line, before a carriage return and a line feed",
       "1 people\r\nid 1\r\ntype 0 Ann \r\nLund\r\n0\r\n0: \r\n",
       {makePerson(1, 0, "Ann ", "Lund", 0, {})}},
      {"blank lines between the blocks and before numbers",
       "\n\n 2 people\n\n\nid 1\n\ntype 0\nAnn\nLund\n\n\n0\n\n0: \n\n\nid 2\ntype 0\nBo\nX\n1\n0: \n\n",
       {makePerson(1, 0, "Ann", "Lund", 0, {}), makePerson(2, 0, "Bo", "X", 1, {})}},
      {"numbers right after their words",
       "1people\nid7\ntype1\nAnn\nLund\n3\n0: \n",
       {makePerson(7, 1, "Ann", "Lund", 3, {})}},
      {"tabs, vertical tabs and form feeds",
       "\t1\tpeople\f\nid\t7\ntype\v2\t\v\f\nAnn\nLund\n\t4\t\n2:\t5\f6\n",
       {makePerson(7, 2, "Ann", "Lund", 4, {5, 6})}},
      {"friend ids over several lines",
       "1 people\nid 1\ntype 0\nAnn\nLund\n0\n3:\n 4\n\n5\n   6\n",
       {makePerson(1, 0, "Ann", "Lund", 0, {4, 5, 6})}},
      {"signs and leading zeros",
       "01 people\nid +7\ntype -0\nAnn\nLund\n007\n2:  -0003 +4\n",
       {makePerson(7, 0, "Ann", "Lund", 7, {-3, 4})}},
      {"a name on the type line",
       "1 people\nid 1\ntype 0   Ann \nLund\n0\n0: \n",
       {makePerson(1, 0, "Ann ", "Lund", 0, {})}},
      {"one carriage return before a line feed ends the line, the others stay in the texts",
       "1 people\nid 1\ntype 0\nAnn\r\r\nLu\rnd\r\n0\n0: \n",
       {makePerson(1, 0, "Ann\r", "Lu\rnd", 0, {})}},
      {"zero bytes stay in the texts",
       "1 people\nid 1\ntype 0\nAn\0n\r\nLund\0\n0\n0: \n"s,
       {makePerson(1, 0, "An\0n"s, "Lund\0"s, 0, {})}},
      {"white space after the blocks",
       "1 people\nid 1\ntype 0\nAnn\nLund\n0\n1:  2 \r\n\n\t\v\f \n",
       {makePerson(1, 0, "Ann", "Lund", 0, {2})}},
      {"a header of no people", "0 people\n", {}},
  };
  for (const auto& c : cases) {
    for (bool fifo : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fifo ? ", from a FIFO" : ""));
      FriendNetwork network;
      std::string path;
      Status status = readTextFrom(fifo, network, c.text, &path);
      ASSERT_TRUE(status.ok()) << status.message();
      expectSamePeople(network, c.want);
    }
  }
}

// A file saved with carriage returns before its line feeds (by an editor,
// say) is the same file: the same people, and a save gives the file as it
// was written.
TEST_F(DataFileTest, FileWithCarriageReturnsBeforeItsLineFeedsReadsAsTheFileWithout) {
  FriendNetwork written;
  written.start(1001);
  written.setDetails(*written.findPerson(1001), "Maja Lindqvist", "Lund, Sweden");
  written.setFriends(*written.findPerson(1001), {1002, 1003, 1004});
  written.addPerson(makePerson(1002, 0, "Unknown", "Unknown", 1, {}).fields());
  written.addPerson(makePerson(1003, 1, "", "", 1, {}).fields());
  written.addPerson(makePerson(1004, 0, "Mid\rdle", " Porto ", 1, {1001}).fields());
  ASSERT_TRUE(writeDataFile(written, path_, systemFileSystem()).ok());
  const std::string lineFeeds = readWholeFile(path_);
  std::string carriageReturns;
  for (char c : lineFeeds) carriageReturns += c == '\n' ? "\r\n" : std::string(1, c);

  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "from a FIFO" : "mapped");
    FriendNetwork network;
    std::string path;
    Status status = readTextFrom(fifo, network, carriageReturns, &path);
    ASSERT_TRUE(status.ok()) << status.message();
    expectSamePeople(network, recordsOf(written));
    ASSERT_TRUE(writeDataFile(network, dir_.file("again.txt"), systemFileSystem()).ok());
    EXPECT_EQ(readWholeFile(dir_.file("again.txt")), lineFeeds);
  }
}

TEST_F(DataFileTest, MalformedFileIsRefusedAndTheNetworkKeepsItsState) {
  const std::string block = "id 1\ntype 0\nAnn\nLund\n0\n0: \n";
  std::string longListCutShort = "1 people\nid 1\ntype 0\nAnn\nLund\n0\n1000: ";
  for (int i = 0; i < 1000; ++i) longListCutShort += " " + std::to_string(1000000000 + i * 1000003);
  longListCutShort.pop_back();
  const struct {
    std::string text;
    std::string message;  // after "<path>:"
  } cases[] = {
      {"", "1: expected the number of people, found an empty file"},
      {" \r\n\n\t\v\f", "1: expected the number of people, found only white space"},
      {"people\n", "1: expected the number of people"},
      {"+ people\n", "1: expected the number of people"},
      {"\x7f"
       "ELF\x02\x01\x01\0\0\0"s,
       "1: expected the number of people"},
      {"99999999999 people\n", "1: expected the number of people, found a number out of range"},
      {"-1 people\n", "1: negative number of people -1"},
      {"\n2 persons\n", "2: expected \"people\" after the number of people"},
      {"2 people\n" + block, "8: expected \"id\", found the end of the file"},
      {"2000000000 people\n" + block, "8: expected \"id\", found the end of the file"},
      {"1 people\nid x\n", "2: expected a member id after \"id\""},
      {"1 people\nid 2147483648\n", "2: expected a member id after \"id\", found a number out of range"},
      {"1 people\nid -2147483649\n", "2: expected a member id after \"id\", found a number out of range"},
      {"1 people\nid 1\nkind 0\n", "3: expected \"type\""},
      {"1 people\nid 1\ntype zero\n", "3: expected an account type after \"type\""},
      {"1 people\nid 1\ntype 0\n", "4: expected a name, found the end of the file"},
      {"1 people\nid 1\ntype 0\nAnn\n", "5: expected a location, found the end of the file"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\nzero\n", "6: expected a hop count"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n99999999999999999999\n",
       "6: expected a hop count, found a number out of range"},
      // An empty line after the type line is an empty name, so here the
      // name is taken for the location and "Lund" for the hop count.
      {"1 people\nid 1\ntype 0\n\nAnn\nLund\n0\n0: \n", "6: expected a hop count"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\nnone\n", "7: expected a friend count"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n-1: \n", "7: negative friend count -1"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n2 :  1 2\n", "7: expected ':' after the friend count"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n2:  1 x\n", "7: expected friend id 2 of 2"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n3:  1 2\n", "8: expected friend id 3 of 3, found the end of the file"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n2000000000:  1 2\n",
       "8: expected friend id 3 of 2000000000, found the end of the file"},
      // More than the header announces.
      {"0 people\n\nid what\n", "3: expected the end of the file: the header announces 0 people"},
      {"1 people\n" + block + block, "8: expected the end of the file: the header announces 1 people"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n1:  2 3\n",
       "7: expected the end of the file: the header announces 1 people"},
      {"1 people\n" + block + "\0"s, "8: expected the end of the file: the header announces 1 people"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n1:\n\n 4294967296\n",
       "9: expected friend id 1 of 1, found a number out of range"},
      // The same within a long file, and a line count that goes on through
      // a friend list of several lines.
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n2:  1 4294967296\n" + std::string(40, ' '),
       "7: expected friend id 2 of 2, found a number out of range"},
      {"2 people\nid 1\ntype 0\nAnn\nLund\n0\n3:\n 4\n 5\n 6\nkind 0\n" + std::string(40, ' '), "11: expected \"id\""},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n3:  1 2 -21474836480" + std::string(40, ' '),
       "7: expected friend id 3 of 3, found a number out of range"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n2:  -2147483649 1\n" + std::string(40, ' '),
       "7: expected friend id 1 of 2, found a number out of range"},
      // Cut short: the last line has no line feed, wherever the cut fell.
      {"0 people", "1: the last line has no line feed: the file was cut short"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n0:", "7: the last line has no line feed: the file was cut short"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n0\n2:  1001 100",
       "7: the last line has no line feed: the file was cut short"},
      {"1 people\r\nid 1\r\ntype 0\r\nAnn\r\nLund\r\n0\r\n0: \r",
       "7: the last line has no line feed: the file was cut short"},
      {"1 people\n" + block + "\n\t ", "9: the last line has no line feed: the file was cut short"},
      {"1 people\nid 1\ntype 0\nAn", "4: expected a location, found the end of the file"},
      {"1 people\nid 1\ntype 0\nAnn\nLund\n1", "6: expected a friend count, found the end of the file"},
      {longListCutShort, "7: the last line has no line feed: the file was cut short"},
  };
  for (const auto& c : cases)
    for (bool fifo : {false, true}) {
      SCOPED_TRACE(c.text.substr(0, 60) + (fifo ? "... from a FIFO" : "..."));
      FriendNetwork network;
      network.addPerson(makePerson(50, 0, "Held", "Before", 5, {51}).fields());
      network.noteHops(5);
      network.start(60);
      network.setFriends(*network.findPerson(60), {50});
      ASSERT_EQ(network.nextPerson(), nullptr);
      const int32_t currentHop = network.currentHop();

      std::string path;
      Status status = readTextFrom(fifo, network, c.text, &path);
      ASSERT_FALSE(status.ok());
      EXPECT_TRUE(status.isCorrupt());
      EXPECT_EQ(status.message(), path + ":" + c.message + " (not a whole data file)");
      EXPECT_EQ(network.people().size(), 2u);
      EXPECT_EQ(network.startId(), 60);
      EXPECT_EQ(network.currentHop(), currentHop);
      EXPECT_EQ(network.hopCount(), 1);
      EXPECT_EQ(network.findPerson(1), nullptr);
      EXPECT_EQ(network.findPerson(50), &network.people()[0]);
    }
}

// A file refused late, after its people have filled new blocks of the
// network's stores: long texts, a long friend list, and many lists that fill
// more than one block between them.
TEST_F(DataFileTest, RefusedFileLeavesTheHeldPeopleWhole) {
  FriendNetwork network;
  network.start(60);
  network.setDetails(*network.findPerson(60), "Start", "Here");
  network.setFriends(*network.findPerson(60), {50, 61});
  network.addPerson(makePerson(50, 0, "Held", "Before", 1, {60}).fields());
  const std::vector<PersonRecord> held = recordsOf(network);

  std::string fiveThousand;
  for (int i = 0; i < 5000; ++i) fiveThousand += " 7";
  std::string text = "302 people\nid 1\ntype 0\n" + std::string(3 << 20, 'n') + "\nLund\n1\n200000:";
  for (int i = 0; i < 200000; ++i) text += " 8";
  text += "\n";
  for (int i = 0; i < 300; ++i) text += "id 2\ntype 0\nAnn\nLund\n1\n5000:" + fiveThousand + "\n";
  text += "id 3\ntype 0\nAnn\nLund\n1\n2:  1\n";
  Status status = readText(network, text);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), path_ + ":" + std::to_string(8 + 301 * 6) +
                                  ": expected friend id 2 of 2, found the end of the file (not a whole data file)");
  EXPECT_EQ(recordsOf(network), held);

  // What is read next takes the room the refused people had.
  ASSERT_TRUE(readText(network, "2 people\nid 4\ntype 0\nBo\nPorto\n2\n1:  60\nid 5\ntype 0\nCy\nX\n2\n0: \n").ok());
  std::vector<PersonRecord> want = held;
  want.push_back(makePerson(4, 0, "Bo", "Porto", 2, {60}));
  want.push_back(makePerson(5, 0, "Cy", "X", 2, {}));
  EXPECT_EQ(recordsOf(network), want);
}

TEST_F(DataFileTest, ReadSetsTheCrawlCountersFromThisFileAlone) {
  FriendNetwork network;
  network.addPerson(makePerson(50, 0, "Held", "Before", 9, {51}).fields());
  network.noteHops(9);
  network.start(60);
  network.setFriends(*network.findPerson(60), {50});
  ASSERT_EQ(network.nextPerson(), nullptr);
  ASSERT_EQ(network.currentHop(), 1);

  const std::string twoPeople = "2 people\nid 1\ntype 0\nA\nB\n2\n0: \nid 2\ntype 0\nC\nD\n-4\n0: \n";
  ASSERT_TRUE(readText(network, twoPeople).ok());
  EXPECT_EQ(network.currentHop(), 0);
  EXPECT_EQ(network.hopCount(), 3);
  EXPECT_EQ(network.startId(), 50);  // the first record of the whole network
  EXPECT_EQ(network.nextPerson(), &network.people()[2]);

  // The same file again: every person twice, the index leading to the copies.
  ASSERT_TRUE(readDataFile(network, path_, systemFileSystem()).ok());
  ASSERT_EQ(network.people().size(), 6u);
  EXPECT_EQ(network.findPerson(1), &network.people()[4]);
  EXPECT_EQ(network.findPerson(2), &network.people()[5]);
}

TEST_F(DataFileTest, FilesOfFewerThanTwoPeopleLeaveTheStartIdAlone) {
  for (const std::string text : {"0 people\n", "1 people\nid 1\ntype 0\nA\nB\n-7\n0: \n"}) {
    SCOPED_TRACE(text);
    FriendNetwork network;
    network.addPerson(PersonFields{});
    network.start(60);
    network.noteHops(4);
    ASSERT_TRUE(readText(network, text).ok());
    EXPECT_EQ(network.startId(), 60);
    EXPECT_EQ(network.currentHop(), 0);
    EXPECT_EQ(network.hopCount(), 1);
  }
}

TEST_F(DataFileTest, FarLevelsDoNotSlowTheCrawl) {
  FriendNetwork network;
  ASSERT_TRUE(readText(network, "2 people\nid 1\ntype 0\nA\nB\n0\n1:  2\nid 2\ntype 0\nC\nD\n2000000000\n0: \n").ok());
  EXPECT_EQ(network.hopCount(), 2000000001);
  EXPECT_EQ(network.nextPerson(), &network.people()[1]);
}

TEST_F(DataFileTest, FileThatCannotBeReadChangesNothing) {
  FriendNetwork network;
  network.start(60);
  network.noteHops(4);
  Status status = readDataFile(network, dir_.file("missing.txt"), systemFileSystem());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), dir_.file("missing.txt") + ": No such file or directory");
  status = readDataFile(network, dir_.path(), systemFileSystem());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), dir_.path() + ": read failed: Is a directory");
  EXPECT_EQ(network.people().size(), 1u);
  EXPECT_EQ(network.hopCount(), 5);

  writeWholeFile(path_, "1 people\nid 1\ntype 0\nA\nB\n0\n0: \n");
  // A regular file is mapped a window at a time; a FIFO is read.
  for (auto call : {FaultyFileSystem::Call::kMap, FaultyFileSystem::Call::kRead}) {
    FaultyFileSystem fileSystem;
    fileSystem.failOn(call, 1, EIO);
    const bool fifo = call == FaultyFileSystem::Call::kRead;
    std::thread writer;
    if (fifo) {
      ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
      signal(SIGPIPE, SIG_IGN);  // the read fails before it takes what is written
      writer = std::thread([&] { writeWholeFile(fifo_, "0 people\n"); });
    }
    status = readDataFile(network, fifo ? fifo_ : path_, fileSystem);
    if (writer.joinable()) writer.join();
    EXPECT_TRUE(status.isIOError());
    EXPECT_EQ(status.message(), (fifo ? fifo_ : path_) + ": read failed: Input/output error");
    EXPECT_EQ(fileSystem.count(call), 1);
    EXPECT_EQ(network.people().size(), 1u);
  }
}

TEST_F(DataFileTest, FailedSaveKeepsThePreviousFile) {
  writeWholeFile(path_, "the old file\n");
  FriendNetwork network;
  for (int32_t id : {1, 2, 3}) network.start(id);
  FaultyFileSystem fileSystem;
  fileSystem.failOn(FaultyFileSystem::Call::kFsync, 1, EIO);
  Status status = writeDataFile(network, path_, fileSystem);
  EXPECT_EQ(status.message(), path_ + ": fsync failed: Input/output error");
  EXPECT_EQ(readWholeFile(path_), "the old file\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"crawl.txt"});

  NoRenameFileSystem noRename;
  status = writeDataFile(network, "/dev/full", noRename);
  EXPECT_EQ(status.message(), "/dev/full: write failed: No space left on device");
}

}  // namespace
