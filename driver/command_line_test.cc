#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "network/file_system.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"
#include "util/interrupt.h"
#include "web/web_context.h"

namespace {

const char kUsage[] =
    "\nquorvale - spider for the Friendster website\n\n"
    "Usage - Command-line arguments should be providing in this order:\n"
    "   -email <address>  Provide the address that Friendster knows you by.\n"
    "   -password <pass>  Provide the password for your Friendster account.\n"
    "   -read <file>      Read an existing quorvale data file.\n"
    "   -start <id>       The ID of a user (generally your own) from which to\n"
    "                      start gathering data.\n"
    "   -gather <num>     Gather information on a given number of people.\n"
    "   -write <file>     Write to a quorvale data file.\n"
    "   -neato <file> <maxhops>\n"
    "       Write to a file that can be passed to Graphviz neato.\n"
    "   -graphml <file> <maxhops>\n"
    "       Write a GraphML file for network analysis tools.\n";

// Runs command lines in a scratch folder and keeps what they printed.
class CommandLineTest : public testing::Test {
 protected:
  CommandLineTest() { clearInterrupt(); }
  ~CommandLineTest() override { clearInterrupt(); }

  // Runs the arguments after the program's path; returns the exit status.
  // Files go through fileSystem when given, and every -gather is watched by
  // watch.
  int run(std::vector<std::string> arguments, FileSystem* fileSystem = nullptr, GatherWatch* watch = nullptr) {
    arguments.insert(arguments.begin(), "quorvale");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    MemoryStream out, errors;
    CrawlSettings settings;
    settings.web = &web_;
    settings.console = out.file();
    settings.errors = errors.file();
    int status = runCommandLine(static_cast<int>(argv.size()), argv.data(), out.file(), settings, watch, fileSystem);
    out_ = out.text();
    errors_ = errors.text();
    return status;
  }

  std::string path(const std::string& name) const { return folder_.file(name); }

  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir folder_;
  std::string out_;
  std::string errors_;
  WebContext web_;
};

TEST_F(CommandLineTest, NoArgumentsPrintsTheUsageText) {
  EXPECT_EQ(run({}), kExitOk);
  EXPECT_EQ(out_, kUsage);
  EXPECT_EQ(errors_, "");
}

TEST_F(CommandLineTest, HelpFirstPrintsOnlyTheUsageText) {
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--help"}, {"-h"}, {"-h", "-start", "5"}}) {
    SCOPED_TRACE(arguments.size());
    EXPECT_EQ(run(arguments), kExitOk);
    EXPECT_EQ(out_, kUsage);
    EXPECT_EQ(errors_, "");
  }
}

TEST_F(CommandLineTest, HelpAfterAnOptionIsNoOption) {
  EXPECT_EQ(run({"-start", "5", "--help"}), kExitUsage);
  EXPECT_EQ(out_, std::string("starting with person 5\n") + kUsage);
  EXPECT_EQ(errors_, "quorvale: '--help' is not an option\n");
}

TEST_F(CommandLineTest, VersionPrintsTheVersionOnly) {
  EXPECT_EQ(run({"--version", "-start", "5"}), kExitOk);
  EXPECT_TRUE(std::regex_match(out_, std::regex("quorvale [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out_;
  EXPECT_EQ(errors_, "");
}

TEST_F(CommandLineTest, StartWriteReadExportInOneRun) {
  const std::string data = path("a.txt"), dot = path("a.dot"), graphml = path("a.graphml");
  EXPECT_EQ(run({"-start", "42", "-write", data, "-read", data, "-neato", dot, "0", "-graphml", graphml, "0"}),
            kExitOk);
  EXPECT_EQ(out_,
            "starting with person 42\n"
            "writing file '" +
                data +
                "'... success.\n"
                "reading file '" +
                data +
                "'... success.\n"
                "stats: There are 2 people.\n"
                "       There are details known for 0 of them.\n"
                "writing neato file '" +
                dot +
                "'...\n"
                "  Building array of unique connections (\"friendships\") ...\n"
                "  Found 0 friendships, 0 within 0 hops, writing file ... success.\n"
                "writing GraphML file '" +
                graphml + "'... success.\n");
  EXPECT_EQ(contents(data), "1 people\nid 42\ntype 0\nUnknown\nUnknown\n0\n0: \n");
  EXPECT_NE(contents(graphml).find("<node id=\"42\">"), std::string::npos) << contents(graphml);
  EXPECT_EQ(contents(dot),
            "graph FRIENDSTER {\n\tnode [shape=box,height=.1,width=.2,fontname=Arial,fontsize=8];\n}\n\n");
  EXPECT_EQ(errors_, "");
}

TEST_F(CommandLineTest, NumbersMustBeWholeAndWithin32Bits) {
  struct Case {
    std::string value;
    bool ok;
    std::string printed;  // by -start with this value
  } cases[] = {
      {"abc", false, ""},
      {"1e3", false, ""},
      {"3.5", false, ""},
      {"2147483648", false, ""},
      {"-2147483649", false, ""},
      {"", false, ""},
      {"12x", false, ""},
      {" 42", true, "starting with person 42\n"},
      {"+7", true, "starting with person 7\n"},
      {"-1", true, "starting with person -1\n"},
      {"-2147483648", true, "starting with person -2147483648\n"},
  };
  const std::string data = path("kept.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.value + "'");
    // A bad number stops the run: the -write after it must not run.
    int status = run({"-start", c.value, "-write", data});
    if (c.ok) {
      EXPECT_EQ(status, kExitOk);
      EXPECT_EQ(out_, c.printed + "writing file '" + data + "'... success.\n");
      EXPECT_EQ(errors_, "");
    } else {
      EXPECT_EQ(status, kExitUsage);
      EXPECT_EQ(out_, kUsage);
      EXPECT_EQ(errors_, "quorvale: -start: '" + c.value + "' is not a whole number from -2147483648 to 2147483647\n");
    }
  }
  EXPECT_EQ(run({"-gather", "1e6"}), kExitUsage);
  EXPECT_EQ(errors_, "quorvale: -gather: '1e6' is not a whole number from -2147483648 to 2147483647\n");
  EXPECT_EQ(run({"-start", "1", "-neato", path("g.dot"), "2 hops", "-write", data}), kExitUsage);
  EXPECT_EQ(out_, "starting with person 1\n" + std::string(kUsage));
  EXPECT_EQ(errors_, "quorvale: -neato: '2 hops' is not a whole number from -2147483648 to 2147483647\n");
  EXPECT_EQ(access(path("g.dot").c_str(), F_OK), -1);
}

TEST_F(CommandLineTest, ArgumentsThatAreNoOptionAreSkippedAlone) {
  EXPECT_EQ(run({"-Email", "--email", "-email=x", "-emails", "-start", "7"}), kExitUsage);
  EXPECT_EQ(out_, std::string("starting with person 7\n") + kUsage);
  EXPECT_EQ(errors_,
            "quorvale: '-Email' is not an option\nquorvale: '--email' is not an option\n"
            "quorvale: '-email=x' is not an option\nquorvale: '-emails' is not an option\n");
}

TEST_F(CommandLineTest, AValueThatLooksLikeAnOptionIsStillAValue) {
  EXPECT_EQ(run({"-email", "-read", "crawl.txt"}), kExitUsage);
  EXPECT_EQ(out_, kUsage);
  EXPECT_EQ(errors_, "quorvale: 'crawl.txt' is not an option\n");
  bool stored = false;
  for (const auto& [name, value] : web_.cookies().onCookieFind()) {
    if (name == "friendster_email") stored = value == "-read";
  }
  EXPECT_TRUE(stored);
}

TEST_F(CommandLineTest, MissingValueAtTheEnd) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"-email"}, "-email needs an address"},
      {{"-password"}, "-password needs a password"},
      {{"-read"}, "-read needs a file name"},
      {{"-start", "3", "-gather"}, "-gather needs a number of people"},
      {{"-write"}, "-write needs a file name"},
      {{"-neato", "g.dot"}, "-neato needs a file name and a hop limit"},
      {{"-neato"}, "-neato needs a file name and a hop limit"},
      {{"-graphml", "g.graphml"}, "-graphml needs a file name and a hop limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run(c.arguments), kExitUsage);
    std::string before = c.arguments.size() == 3 ? "starting with person 3\n" : "";
    EXPECT_EQ(out_, before + kUsage);
    EXPECT_EQ(errors_, "quorvale: " + c.message + "\n");
  }
}

TEST_F(CommandLineTest, FailedOperationsSetTheExitStatusAndTheRunGoesOn) {
  const std::string missing = path("missing.txt");
  EXPECT_EQ(run({"-read", missing, "-start", "5"}), kExitFailed);
  EXPECT_EQ(out_, "reading file '" + missing +
                      "'... failed.\n"
                      "stats: There are 0 people.\n"
                      "       There are details known for 0 of them.\n"
                      "starting with person 5\n");
  EXPECT_NE(errors_.find(missing), std::string::npos);

  const std::string noFolder = path("no/such/folder/x");
  EXPECT_EQ(run({"-write", noFolder, "-neato", noFolder, "1", "-graphml", noFolder, "1"}), kExitFailed);
  EXPECT_EQ(out_, "writing file '" + noFolder +
                      "'... failed.\n"
                      "writing neato file '" +
                      noFolder +
                      "'...\n failed.\n"
                      "writing GraphML file '" +
                      noFolder + "'... failed.\n");
  EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 3) << errors_;

  // An empty file has no header: it is no data file.
  const std::string empty = path("empty.txt");
  std::ofstream{empty};
  EXPECT_EQ(run({"-read", empty}), kExitFailed);
  EXPECT_EQ(out_, "reading file '" + empty +
                      "'... failed.\n"
                      "stats: There are 0 people.\n"
                      "       There are details known for 0 of them.\n");
  EXPECT_EQ(errors_, "quorvale: " + empty + ":1: expected the number of people, found an empty file\n");

  // A bad command line outranks a failed operation.
  EXPECT_EQ(run({"-read", missing, "-bogus"}), kExitUsage);
}

TEST_F(CommandLineTest, EachOccurrenceRuns) {
  const std::string one = path("1.txt"), two = path("2.txt");
  EXPECT_EQ(run({"-start", "1", "-write", one, "-start", "2", "-write", two}), kExitOk);
  EXPECT_EQ(contents(one), "1 people\nid 1\ntype 0\nUnknown\nUnknown\n0\n0: \n");
  EXPECT_EQ(contents(two).substr(0, 9), "2 people\n");
}

// The real file system, except that the first call of one kind asks for an
// interrupt, as a Ctrl-C at that moment would, before it is made.
class InterruptingFileSystem : public PosixFileSystem {
 public:
  enum class Call { kOpen, kRead, kWrite, kMap };
  explicit InterruptingFileSystem(Call call) : call_(call) {}

  int open(const char* path, int flags, mode_t mode) override {
    interruptOn(Call::kOpen);
    return PosixFileSystem::open(path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    interruptOn(Call::kRead);
    return PosixFileSystem::read(fd, buffer, size);
  }
  ssize_t write(int fd, const void* data, size_t size) override {
    interruptOn(Call::kWrite);
    return PosixFileSystem::write(fd, data, size);
  }
  const char* map(int fd, off_t offset, size_t size) override {
    interruptOn(Call::kMap);
    return PosixFileSystem::map(fd, offset, size);
  }

 private:
  void interruptOn(Call call) {
    if (call == call_) requestInterrupt();
  }
  const Call call_;
};

const char kOnePerson[] = "1 people\nid 5\ntype 0\nUnknown\nUnknown\n0\n0: \n";

TEST_F(CommandLineTest, CtrlCDuringAnOptionOtherThanGatherEndsTheRunAfterIt) {
  using Call = InterruptingFileSystem::Call;
  const std::string data = path("data.txt"), later = path("later.txt");
  const std::string stats0 = "stats: There are 0 people.\n       There are details known for 0 of them.\n";
  std::ofstream(data) << kOnePerson;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // -write later.txt follows
    Call call;
    std::string out;
    std::string errors;
    std::string saved;     // the file saved, if any
    std::string savedEnd;  // how it ends when saved whole
  } cases[] = {
      {"-write",
       {"-start", "5", "-write", path("saved.txt")},
       Call::kWrite,
       "starting with person 5\nwriting file '" + path("saved.txt") + "'... success.\n",
       "quorvale: interrupted; the options from -write on were not run\n",
       path("saved.txt"),
       kOnePerson},
      {"-neato",
       {"-start", "5", "-neato", path("saved.dot"), "1"},
       Call::kWrite,
       "starting with person 5\nwriting neato file '" + path("saved.dot") +
           "'...\n  Building array of unique connections (\"friendships\") ...\n"
           "  Found 0 friendships, 0 within 1 hops, writing file ... success.\n",
       "quorvale: interrupted; the options from -write on were not run\n",
       path("saved.dot"),
       "fontsize=8];\n}\n\n"},
      {"-graphml",
       {"-start", "5", "-graphml", path("saved.graphml"), "1"},
       Call::kWrite,
       "starting with person 5\nwriting GraphML file '" + path("saved.graphml") + "'... success.\n",
       "quorvale: interrupted; the options from -write on were not run\n",
       path("saved.graphml"),
       "</graph>\n</graphml>\n"},
      // The read is abandoned: its network is left as it was, empty.
      {"-read",
       {"-read", data},
       Call::kOpen,
       "reading file '" + data + "'... failed.\n" + stats0,
       "quorvale: reading '" + data +
           "' interrupted; nothing of it was loaded, and the options after it were not run\n",
       "",
       ""},
      // Interrupted while its last window of the file was mapped: the read
      // is whole, and the run ends after it.
      {"-read at its end",
       {"-read", data, "-start", "6"},
       Call::kMap,
       "reading file '" + data + "'... success.\n" +
           "stats: There are 1 people.\n       There are details known for 0 of them.\n",
       "quorvale: interrupted; the options from -start on were not run\n",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearInterrupt();
    InterruptingFileSystem files(c.call);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-write", later});
    EXPECT_EQ(run(arguments, &files), kExitInterrupted);
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(access(later.c_str(), F_OK), -1) << "the -write after it ran";
    if (c.saved.empty()) continue;
    const std::string saved = contents(c.saved);
    ASSERT_GE(saved.size(), c.savedEnd.size());
    EXPECT_EQ(saved.substr(saved.size() - c.savedEnd.size()), c.savedEnd) << saved;
  }
}

TEST_F(CommandLineTest, CtrlCWithNoOptionLeftStillEndsTheRunWith130) {
  InterruptingFileSystem files(InterruptingFileSystem::Call::kWrite);
  EXPECT_EQ(run({"-start", "5", "-write", path("saved.txt")}, &files), kExitInterrupted);
  EXPECT_EQ(out_, "starting with person 5\nwriting file '" + path("saved.txt") + "'... success.\n");
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(contents(path("saved.txt")), kOnePerson);
}

TEST_F(CommandLineTest, CtrlCAtTheEndOfAGatherLetsTheRestRunWithoutReadingOrCrawling) {
  // The gather makes no visit; its closing checkpoint, after the last fetch,
  // is where the Ctrl-C comes.
  WatchSettings watchSettings;
  watchSettings.checkpointPath = path("crawl.ckpt");
  watchSettings.checkpointSeconds = 3600;
  MemoryStream watchErrors;
  InterruptingFileSystem files(InterruptingFileSystem::Call::kWrite);
  GatherWatch watch(watchSettings, watchErrors.file(), -1, -1, files);
  const std::string other = path("other.txt"), saved = path("saved.txt");
  std::ofstream(other) << "1 people\nid 9\ntype 0\nUnknown\nUnknown\n0\n0: \n";
  EXPECT_EQ(run({"-start", "5", "-gather", "0", "-read", other, "-gather", "3", "-start", "6", "-write", saved}, &files,
                &watch),
            kExitInterrupted);
  EXPECT_EQ(out_,
            "starting with person 5\n"
            "gathering information on 0 people\n"
            "starting with person 6\n"
            "writing file '" +
                saved + "'... success.\n");
  EXPECT_EQ(errors_, "quorvale: -read '" + other +
                         "' does nothing: the crawl was interrupted\n"
                         "quorvale: -gather '3' does nothing: the crawl was interrupted\n");
  EXPECT_EQ(contents(path("crawl.ckpt")), kOnePerson) << "the checkpoint under way was saved whole";
  EXPECT_EQ(contents(saved).substr(0, 9), "2 people\n");
  EXPECT_FALSE(watch.failed());
}

}  // namespace
