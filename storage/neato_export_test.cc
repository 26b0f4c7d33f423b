#include "storage/neato_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "testing/faulty_file_system.h"
#include "testing/memory_stream.h"
#include "testing/person_record.h"
#include "testing/temp_dir.h"
#include "testing/test_commands.h"

namespace {

const char kGraphHead[] =
    "graph FRIENDSTER {\n"
    "\tnode [shape=box,height=.1,width=.2,fontname=Arial,fontsize=8];\n";

std::string consoleText(size_t friendships, size_t within, int32_t maxhops) {
  return "  Building array of unique connections (\"friendships\") ...\n  Found " + std::to_string(friendships) +
         " friendships, " + std::to_string(within) + " within " + std::to_string(maxhops) + " hops, writing file ...";
}

class NeatoExportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Exports the network and returns the file's text.
  std::string exportText(int32_t maxhops) {
    Status status = writeNeatoFile(network_, path_, maxhops, console_.file(), systemFileSystem());
    EXPECT_TRUE(status.ok()) << status.message();
    return readWholeFile(path_);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("graph.dot");
  FriendNetwork network_;
  MemoryStream console_;
};

TEST_F(NeatoExportTest, EmptyNetworkGivesAnEmptyGraph) {
  network_.addPerson(makePerson(1, 0, "Alone", "Unknown", 0, {}).fields());
  EXPECT_EQ(exportText(5), std::string(kGraphHead) + "}\n\n");
  EXPECT_EQ(console_.text(), consoleText(0, 0, 5));
}

TEST_F(NeatoExportTest, DrawsEachFriendshipWithinReachOnceInOrderOfFirstMention) {
  network_.start(1);
  network_.setDetails(*network_.findPerson(1), "Ann", std::nullopt);
  network_.setFriends(*network_.findPerson(1), {2, 3, 99, 1});  // 99 is nobody; 1 is herself
  network_.addPerson(makePerson(2, 0, "Bo", "Unknown", 1, {1, 4, 3}).fields());
  network_.addPerson(makePerson(3, 0, "Cy", "Unknown", 1, {1}).fields());
  network_.addPerson(makePerson(4, 0, "Di", "Unknown", 2, {2, 3, 5}).fields());
  network_.addPerson(makePerson(5, 0, "Ann", "Unknown", 1, {4}).fields());  // a name twice: two nodes
  network_.addPerson(makePerson(0, 0, "Low", "Unknown", 1, {1}).fields());  // the start person as the high end
  network_.addPerson(makePerson(2, 0, "Bob", "Unknown", 1, {}).fields());   // a later record of id 2 names the node

  const std::string ann = "\t\"Ann\\n1\" -- ";
  const struct {
    int32_t maxhops;
    size_t within;
    std::string edges;
  } cases[] = {
      {2, 8,
       ann + "\"Bob\\n2\" [len=2];\n" + ann + "\"Cy\\n3\" [len=2];\n" + ann + "\"Ann\\n1\" [len=2];\n" +
           "\t\"Bob\\n2\" -- \"Di\\n4\";\n"
           "\t\"Bob\\n2\" -- \"Cy\\n3\";\n"
           "\t\"Cy\\n3\" -- \"Di\\n4\";\n"
           "\t\"Di\\n4\" -- \"Ann\\n5\";\n"
           "\t\"Low\\n0\" -- \"Ann\\n1\" [len=2];\n"},
      {1, 5,
       ann + "\"Bob\\n2\" [len=2];\n" + ann + "\"Cy\\n3\" [len=2];\n" + ann + "\"Ann\\n1\" [len=2];\n" +
           "\t\"Bob\\n2\" -- \"Cy\\n3\";\n"
           "\t\"Low\\n0\" -- \"Ann\\n1\" [len=2];\n"},
      {0, 1, ann + "\"Ann\\n1\" [len=2];\n"},
      {-1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxhops);
    MemoryStream console;
    ASSERT_TRUE(writeNeatoFile(network_, path_, c.maxhops, console.file(), systemFileSystem()).ok());
    EXPECT_EQ(readWholeFile(path_), kGraphHead + c.edges + "}\n\n");
    EXPECT_EQ(console.text(), consoleText(9, c.within, c.maxhops));
  }
}

TEST_F(NeatoExportTest, EscapesQuotesAndBackslashesInNames) {
  network_.start(1);
  network_.setDetails(*network_.findPerson(1), "say \"hi\"", std::nullopt);
  network_.setFriends(*network_.findPerson(1), {2, 3});
  network_.addPerson(makePerson(2, 0, "trailing\\", "Unknown", 0, {}).fields());
  network_.addPerson(makePerson(3, 0, std::string("back\\\"slash\0cut", 15), "Unknown", 0, {}).fields());
  EXPECT_EQ(exportText(0), std::string(kGraphHead) +
                               "\t\"say \\\"hi\\\"\\n1\" -- \"trailing\\\\\\n2\" [len=2];\n"
                               "\t\"say \\\"hi\\\"\\n1\" -- \"back\\\\\\\"slash\\n3\" [len=2];\n"
                               "}\n\n");
}

TEST_F(NeatoExportTest, FileThatCannotBeOpenedPrintsNothing) {
  writeWholeFile(dir_.file("plain"), "x");
  Status status = writeNeatoFile(network_, dir_.file("plain/graph.dot"), 1, console_.file(), systemFileSystem());
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(console_.text(), "");
}

TEST_F(NeatoExportTest, FailedSaveKeepsThePreviousFile) {
  writeWholeFile(path_, "the old graph\n");
  network_.start(1);
  network_.setFriends(*network_.findPerson(1), {1});
  FaultyFileSystem fileSystem;
  fileSystem.failOn(FaultyFileSystem::Call::kRename, 1, EIO);
  Status status = writeNeatoFile(network_, path_, 1, console_.file(), fileSystem);
  EXPECT_EQ(status.message().rfind(path_ + ": cannot rename '", 0), 0u) << status.message();
  EXPECT_EQ(readWholeFile(path_), "the old graph\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"graph.dot"});
  EXPECT_EQ(console_.text(), consoleText(1, 1, 1));

  NoRenameFileSystem noRename;
  status = writeNeatoFile(network_, "/dev/full", 1, console_.file(), noRename);
  EXPECT_EQ(status.message(), "/dev/full: write failed: No space left on device");
}

// The texts of the "text" fields of Graphviz's JSON output, unescaped.
std::vector<std::string> jsonTexts(const std::string& json) {
  std::vector<std::string> texts;
  const std::string key = "\"text\": \"";
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    std::string text;
    for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
      if (json[at] == '\\' && at + 1 < json.size()) ++at;
      text += json[at];
    }
    texts.push_back(text);
  }
  return texts;
}

TEST_F(NeatoExportTest, GraphvizReadsEveryNameBack) {
  const std::string neato = findProgram("neato");
  if (neato.empty()) GTEST_SKIP() << "neato is not installed";
  const std::vector<std::string> names = {
      "say \"hi\"",
      "back\\slash",
      "trailing\\",
      "\\\"",
      "{braces}; semi;colons",
      "a -- b",
      "Jos\xc3\xa9 Malm\xc3\xb6",
      "\\N \\G \\n",
      "[brackets]=x,",
      "<not html>",
      "\"",
  };
  network_.start(1);
  network_.setDetails(*network_.findPerson(1), "Start", std::nullopt);
  std::vector<int32_t> friends;
  for (size_t i = 0; i < names.size(); ++i) {
    int32_t id = static_cast<int32_t>(i) + 2;
    friends.push_back(id);
    network_.addPerson(makePerson(id, 0, names[i], "Unknown", 1, {}).fields());
  }
  network_.setFriends(*network_.findPerson(1), friends);
  ASSERT_TRUE(writeNeatoFile(network_, path_, 1, console_.file(), systemFileSystem()).ok());

  std::string json;
  ASSERT_EQ(runCommand("'" + neato + "' -Tjson '" + path_ + "' 2>&1", &json), 0) << json;
  const std::vector<std::string> texts = jsonTexts(json);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    std::vector<std::string> label = {names[i], std::to_string(i + 2)};
    EXPECT_NE(std::search(texts.begin(), texts.end(), label.begin(), label.end()), texts.end());
  }
}

TEST_F(NeatoExportTest, GraphvizAcceptsNamesThatAreNotUtf8) {
  const std::string neato = findProgram("neato");
  if (neato.empty()) GTEST_SKIP() << "neato is not installed";
  std::string allBytes;
  for (int c = 1; c < 256; ++c) {
    if (c != '\n') allBytes += static_cast<char>(c);
  }
  network_.start(1);
  network_.setDetails(*network_.findPerson(1), allBytes, std::nullopt);
  network_.setFriends(*network_.findPerson(1), {2});
  network_.addPerson(makePerson(2, 0, "\xff\xfe\xc3", "Unknown", 0, {}).fields());
  ASSERT_TRUE(writeNeatoFile(network_, path_, 1, console_.file(), systemFileSystem()).ok());

  std::string plain;
  ASSERT_EQ(runCommand("'" + neato + "' -Tplain '" + path_ + "' 2>/dev/null", &plain), 0);
  EXPECT_NE(plain.find("\nedge "), std::string::npos) << plain;
}

}  // namespace
