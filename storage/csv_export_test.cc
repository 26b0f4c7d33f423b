#include "storage/csv_export.h"

#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "storage/graphml_export.h"
#include "testing/faulty_file_system.h"
#include "testing/person_record.h"
#include "testing/temp_dir.h"
#include "testing/test_commands.h"

namespace {

using namespace std::string_literals;

const std::string kFffd = "\xef\xbf\xbd";
const std::string kPeopleHeader = "id,name,location,hops,suspended,visited\n";
const std::string kFriendshipsHeader = "source,target\n";

class CsvExportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void add(const PersonRecord& record) { network_.addPerson(record.fields()); }

  // Writes both files; their texts, the people first.
  std::pair<std::string, std::string> exportTexts(int32_t maxhops) {
    Status status = writeCsvFiles(network_, people_, friendships_, maxhops, systemFileSystem());
    EXPECT_TRUE(status.ok()) << status.message();
    return {readWholeFile(people_), readWholeFile(friendships_)};
  }

  TempDir dir_;
  const std::string people_ = dir_.file("crawl.people.csv");
  const std::string friendships_ = dir_.file("crawl.friendships.csv");
  FriendNetwork network_;
};

TEST_F(CsvExportTest, WritesThePeopleAndFriendshipsOfTheGraphmlExportQuotedWhereNeeded) {
  network_.start(1);
  Person& start = *network_.findPerson(1);
  network_.setDetails(start, "Ann", "Lund, Sweden");
  network_.setFriends(start, {2, 3, 99, 1});  // 99 is nobody; 1 is herself
  add(makePerson(2, 0, "Bo \"the\" B", "Town", 1, {1, 3}));
  add(makePerson(3, kSuspendedType, "Unknown", "Unknown", 1, {}));
  add(makePerson(4, 0, "Far", "Away", 3, {1}));
  add(makePerson(2, 0, "Bob", "Zero\0cut"s, 1, {}));  // the later record of id 2 is the one written
  add(makePerson(-5, 7, "line\nfeed", "cr\rhere", 2, {}));
  add(makePerson(6, 0, "Unknown", "Unknown", 2, {}));  // not visited yet
  add(makePerson(7, 0, "\xff \"", "tab\tand 'single'", 2, {}));

  EXPECT_EQ(exportTexts(2), std::make_pair(kPeopleHeader +
                                               "1,Ann,\"Lund, Sweden\",0,false,true\n"
                                               "3,Unknown,Unknown,1,true,true\n"
                                               "2,Bob,Zero,1,false,true\n"
                                               "-5,\"line\nfeed\",\"cr\rhere\",2,false,true\n"
                                               "6,Unknown,Unknown,2,false,false\n"
                                               "7,\"" +
                                               kFffd + " \"\"\",tab\tand 'single',2,false,true\n",
                                           kFriendshipsHeader + "1,2\n1,3\n1,1\n2,3\n"));
  EXPECT_EQ(exportTexts(0),
            std::make_pair(kPeopleHeader + "1,Ann,\"Lund, Sweden\",0,false,true\n", kFriendshipsHeader + "1,1\n"));
  EXPECT_EQ(exportTexts(-1), std::make_pair(kPeopleHeader, kFriendshipsHeader));
}

// Reads the two CSV files (argv 1 and 2) with Python's csv module and with
// pandas, and the GraphML file (argv 3) with an XML parser, and prints what
// each gives, one line a row: "<reader> person <id> <hops> <suspended>
// <visited> x<name as UTF-8 in hex> x<location likewise>" and "<reader>
// friendship <source> <target>". Fails on a row or column that is not
// what the header announces, or on a value of the wrong type.
const char kReadBack[] = R"(import csv
import sys
import xml.etree.ElementTree as ET
import pandas as pd

def hex_text(value):
    assert isinstance(value, str), value
    return "x" + value.encode("utf-8").hex()

def person(reader, id, hops, suspended, visited, name, location):
    print(reader, "person", id, hops, suspended, visited, hex_text(name), hex_text(location))

FLAGS = {"true": 1, "false": 0}
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
assert rows[0] == ["id", "name", "location", "hops", "suspended", "visited"], rows[0]
for row in rows[1:]:
    assert len(row) == 6, row
    person("csv", int(row[0]), int(row[3]), FLAGS[row[4]], FLAGS[row[5]], row[1], row[2])
with open(sys.argv[2], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
assert rows[0] == ["source", "target"], rows[0]
for row in rows[1:]:
    assert len(row) == 2, row
    print("csv friendship", int(row[0]), int(row[1]))

# Without keep_default_na a name "NA" or "" would become NaN, and without the
# dtype a name "007" the number 7.
people = pd.read_csv(sys.argv[1], keep_default_na=False, dtype={"name": str, "location": str})
assert list(people.columns) == ["id", "name", "location", "hops", "suspended", "visited"], people.columns
for column, kind in [("id", "int64"), ("hops", "int64"), ("suspended", "bool"), ("visited", "bool")]:
    assert str(people[column].dtype) == kind, (column, people[column].dtype)
for p in people.itertuples():
    person("pandas", p.id, p.hops, int(p.suspended), int(p.visited), p.name, p.location)
friendships = pd.read_csv(sys.argv[2])
assert list(friendships.columns) == ["source", "target"], friendships.columns
for column in friendships.columns:
    assert str(friendships[column].dtype) == "int64", friendships[column].dtype
for f in friendships.itertuples():
    print("pandas friendship", f.source, f.target)

ns = {"g": "http://graphml.graphdrawing.org/xmlns"}
graph = ET.parse(sys.argv[3]).getroot().find("g:graph", ns)
for node in graph.findall("g:node", ns):
    data = {d.get("key"): d.text or "" for d in node.findall("g:data", ns)}
    person("graphml", int(node.get("id")), int(data["hops"]), FLAGS[data["suspended"]], FLAGS[data["visited"]],
           data["name"], data["location"])
for edge in graph.findall("g:edge", ns):
    print("graphml friendship", edge.get("source"), edge.get("target"))
)";

// A row as a reader gives it.
struct ReadPerson {
  int32_t id = 0, hops = 0;
  int suspended = 0, visited = 0;
  std::string name, location;
  bool operator==(const ReadPerson&) const = default;
};

void PrintTo(const ReadPerson& person, std::ostream* out) {
  *out << "{" << person.id << ", hops " << person.hops << ", suspended " << person.suspended << ", visited "
       << person.visited << ", \"" << person.name << "\", \"" << person.location << "\"}";
}

// What one reader gave, in the order of the file.
struct ReadFiles {
  std::vector<ReadPerson> people;
  std::vector<std::pair<int32_t, int32_t>> friendships;
};

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 1; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST_F(CsvExportTest, CsvModuleAndPandasReadHostileTextsBackAsTheGraphmlFileHoldsThem) {
  const std::string python = findPythonWith("pandas");
  if (python.empty()) GTEST_SKIP() << "no python3 with pandas is installed";
  // Each text and what a reader must give back.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"Smith, John", "Smith, John"},
      {"say \"hi\"", "say \"hi\""},
      {"\"", "\""},
      {"\"quoted\"", "\"quoted\""},
      {"two\nlines", "two\nlines"},
      {"carriage\rreturn", "carriage\rreturn"},
      {"windows\r\nline", "windows\r\nline"},
      {"a,b\"c\nd\re", "a,b\"c\nd\re"},
      {"", ""},
      {"NA", "NA"},
      {"null", "null"},
      {"007", "007"},
      {"1e5", "1e5"},
      {"true", "true"},
      {"  spaces  ", "  spaces  "},
      {"tab\there", "tab\there"},
      {"=1+1", "=1+1"},
      {"#not a comment", "#not a comment"},
      {"Jos\xc3\xa9 \xf0\x9f\x98\x80", "Jos\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\xff\xfe latin-1 \xe9t\xe9", kFffd + kFffd + " latin-1 " + kFffd + "t" + kFffd},
      {"bell\x07 escape\x1b \xef\xbf\xbe", "bell" + kFffd + " escape" + kFffd + " " + kFffd},
      {"cut \xe2\x82", "cut " + kFffd + kFffd},
      {"zero\0byte"s, "zero"},
  };
  const int32_t maxhops = 2;
  network_.start(1);
  network_.setDetails(*network_.findPerson(1), "Start", "Lund");
  std::vector<int32_t> startFriends;
  std::map<int32_t, ReadPerson> hostile;
  for (size_t i = 0; i < texts.size(); ++i) {
    const int32_t id = 1000 + static_cast<int32_t>(i);
    const int32_t type = i % 5 == 0 ? kSuspendedType : 0;
    add(makePerson(id, type, texts[i].first, "in " + texts[i].first, 1, {1, id + 1}));
    startFriends.push_back(id);
    hostile[id] = {id, 1, type == kSuspendedType, 1, texts[i].second, "in " + texts[i].second};
  }
  network_.setFriends(*network_.findPerson(1), startFriends);
  // Ids held twice, friends who are nobody, people beyond the hop limit,
  // people not visited yet.
  std::mt19937 random(7);
  for (int i = 0; i < 80; ++i) {
    std::vector<int32_t> friends(random() % 6);
    for (int32_t& id : friends) id = static_cast<int32_t>(random() % 60) - 5;
    add(makePerson(static_cast<int32_t>(random() % 50) - 3, i % 13 == 0 ? kSuspendedType : 0,
                   i % 3 == 0 ? "Unknown" : "P" + std::to_string(i), "L, " + std::to_string(i),
                   static_cast<int32_t>(random() % 4), friends));
  }
  std::set<int32_t> within;
  for (const Person& person : network_.people()) {
    if (network_.findPerson(person.id)->hops <= maxhops) within.insert(person.id);
  }

  const std::string graphml = dir_.file("crawl.graphml");
  ASSERT_TRUE(writeCsvFiles(network_, people_, friendships_, maxhops, systemFileSystem()).ok());
  ASSERT_TRUE(writeGraphmlFile(network_, graphml, maxhops, systemFileSystem()).ok());
  writeWholeFile(dir_.file("read.py"), kReadBack);
  std::string out;
  ASSERT_EQ(runCommand(shellQuoted(python) + " " + shellQuoted(dir_.file("read.py")) + " " + shellQuoted(people_) +
                           " " + shellQuoted(friendships_) + " " + shellQuoted(graphml) + " 2>&1",
                       &out),
            0)
      << out;

  std::map<std::string, ReadFiles> readers;
  std::istringstream lines(out);
  for (std::string reader, kind; lines >> reader >> kind;) {
    if (kind == "person") {
      ReadPerson person;
      lines >> person.id >> person.hops >> person.suspended >> person.visited >> person.name >> person.location;
      person.name = fromHex(person.name);
      person.location = fromHex(person.location);
      readers[reader].people.push_back(person);
    } else {
      ASSERT_EQ(kind, "friendship") << out;
      std::pair<int32_t, int32_t> friendship;
      lines >> friendship.first >> friendship.second;
      readers[reader].friendships.push_back(friendship);
    }
  }
  ASSERT_EQ(readers.size(), 3u) << out;
  const ReadFiles& fromGraphml = readers["graphml"];
  EXPECT_EQ(fromGraphml.people.size(), within.size());
  EXPECT_GT(fromGraphml.friendships.size(), texts.size());
  for (const char* reader : {"csv", "pandas"}) {
    SCOPED_TRACE(reader);
    EXPECT_EQ(readers[reader].people, fromGraphml.people);
    EXPECT_EQ(readers[reader].friendships, fromGraphml.friendships);
    std::set<int32_t> ids;
    for (const ReadPerson& person : readers[reader].people) {
      EXPECT_TRUE(ids.insert(person.id).second) << "person " << person.id << " twice";
      auto wanted = hostile.find(person.id);
      if (wanted != hostile.end()) {
        EXPECT_EQ(person, wanted->second);
      }
    }
    EXPECT_EQ(ids, within);
  }
}

TEST_F(CsvExportTest, FailedSaveKeepsBothPreviousFiles) {
  using Call = FaultyFileSystem::Call;
  network_.start(1);
  // The people file is written, synced and renamed first in each kind of
  // call; the folder's sync after a rename does not count.
  const struct {
    const char* what;
    Call call;
    int nth;
    std::string message;
  } cases[] = {
      {"creating the people file", Call::kOpen, 1, people_ + ": cannot create temporary file"},
      {"creating the friendships file", Call::kOpen, 2, friendships_ + ": cannot create temporary file"},
      {"writing the people file", Call::kWrite, 1, people_ + ": write failed: No space left on device"},
      {"writing the friendships file", Call::kWrite, 2, friendships_ + ": write failed: No space left on device"},
      {"syncing the people file", Call::kFsync, 1, people_ + ": fsync failed: No space left on device"},
      {"syncing the friendships file", Call::kFsync, 2, friendships_ + ": fsync failed: No space left on device"},
      {"closing the people file", Call::kClose, 1, people_ + ": close failed: No space left on device"},
      {"closing the friendships file", Call::kClose, 2, friendships_ + ": close failed: No space left on device"},
      {"renaming the people file", Call::kRename, 1, people_ + ": cannot rename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeWholeFile(people_, "old people\n");
    writeWholeFile(friendships_, "old friendships\n");
    FaultyFileSystem fileSystem;
    fileSystem.failOn(c.call, c.nth, ENOSPC);
    Status status = writeCsvFiles(network_, people_, friendships_, 0, fileSystem);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.message().substr(0, c.message.size()), c.message) << status.message();
    EXPECT_EQ(readWholeFile(people_), "old people\n");
    EXPECT_EQ(readWholeFile(friendships_), "old friendships\n");
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.friendships.csv", "crawl.people.csv"}));
  }

  // Once the people file is in place, only the friendships file can be
  // left as it was, and the message says so.
  FaultyFileSystem fileSystem;
  fileSystem.failOn(Call::kRename, 2, EIO);
  Status status = writeCsvFiles(network_, people_, friendships_, 0, fileSystem);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message().rfind(people_ + " is saved, but " + friendships_ + ": ", 0), 0u) << status.message();
  EXPECT_EQ(readWholeFile(people_), kPeopleHeader + "1,Unknown,Unknown,0,false,false\n");
  EXPECT_EQ(readWholeFile(friendships_), "old friendships\n");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"crawl.friendships.csv", "crawl.people.csv"}));
}

}  // namespace
