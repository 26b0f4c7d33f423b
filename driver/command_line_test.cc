#include "driver/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "storage/file_lock.h"
#include "storage/file_system.h"
#include "testing/faulty_file_system.h"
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
    "       Write a GraphML file for network analysis tools.\n"
    "   -csv <prefix> <maxhops>\n"
    "       Write <prefix>.people.csv and <prefix>.friendships.csv.\n";

// Runs command lines in a scratch folder and keeps what they printed.
class CommandLineTest : public testing::Test {
 protected:
  // Runs the arguments after the program's path; returns the exit status.
  // Files go through fileSystem when given, and every -gather is watched by
  // watch.
  int run(std::vector<std::string> arguments, FileSystem* fileSystem = nullptr, GatherWatch* watch = nullptr) {
    arguments.insert(arguments.begin(), "quorvale");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    MemoryStream out, errors;
    CrawlSettings settings;
    settings.web = web_.get();
    settings.console = out.file();
    settings.errors = errors.file();
    PosixFileSystem posix;
    int status = runCommandLine(static_cast<int>(argv.size()), argv.data(), out.file(), settings, watch,
                                fileSystem != nullptr ? *fileSystem : posix,
                                RunContext{siteGiven_, checkpoint_, archivePrefix_});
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
  bool siteGiven_ = true;                     // as if QUORVALE_SITE were set
  std::string checkpoint_;                    // as if QUORVALE_CHECKPOINT were set to it
  std::optional<std::string> archivePrefix_;  // as if QUORVALE_WARC were set to it
  // Made anew, with the web access, for a run that must not see an
  // earlier run's Ctrl-C.
  void forgetInterrupt() {
    web_.reset();
    interrupt_ = std::make_unique<Interrupt>();
    web_ = std::make_unique<WebContext>(*interrupt_);
  }
  Interrupt& interrupt() { return *interrupt_; }

  std::unique_ptr<Interrupt> interrupt_ = std::make_unique<Interrupt>();
  std::unique_ptr<WebContext> web_ = std::make_unique<WebContext>(*interrupt_);
};

TEST_F(CommandLineTest, NoArgumentsPrintsTheUsageText) {
  EXPECT_EQ(run({}), kExitOk);
  EXPECT_EQ(out_, kUsage);
  EXPECT_EQ(errors_, "");
}

TEST_F(CommandLineTest, HelpFirstPrintsTheUsageTextAndTheSettings) {
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--help"}, {"-h"}, {"-h", "-start", "5"}}) {
    SCOPED_TRACE(arguments.size());
    EXPECT_EQ(run(arguments), kExitOk);
    EXPECT_EQ(out_.substr(0, sizeof kUsage - 1), kUsage);
    EXPECT_NE(out_.find("\nSettings, from the environment:\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("man quorvale"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("starting with person"), std::string::npos);
    EXPECT_EQ(errors_, "");
  }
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

TEST_F(CommandLineTest, CsvWritesTwoFilesAndFailsAsTheOtherSavesDo) {
  const std::string prefix = path("crawl"), people = prefix + ".people.csv", friendships = prefix + ".friendships.csv";
  EXPECT_EQ(run({"-start", "42", "-csv", prefix, "0"}), kExitOk);
  EXPECT_EQ(out_,
            "starting with person 42\nwriting CSV files '" + people + "' and '" + friendships + "'... success.\n");
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(contents(people), "id,name,location,hops,suspended,visited\n42,Unknown,Unknown,0,false,false\n");
  EXPECT_EQ(contents(friendships), "source,target\n");

  // A failed save is one line on the errors; the run goes on.
  const std::string full = path("full");
  FaultyFileSystem fullDisk;
  fullDisk.failOn(FaultyFileSystem::Call::kWrite, 1, ENOSPC);
  EXPECT_EQ(run({"-csv", full, "1", "-start", "5"}, &fullDisk), kExitFailed);
  EXPECT_EQ(out_, "writing CSV files '" + full + ".people.csv' and '" + full +
                      ".friendships.csv'... failed.\nstarting with person 5\n");
  EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 1) << errors_;
  EXPECT_NE(errors_.find(full + ".people.csv"), std::string::npos) << errors_;

  // A bad hop limit is found before anything runs.
  const std::string other = path("other");
  EXPECT_EQ(run({"-start", "1", "-csv", other, "two"}), kExitUsage);
  EXPECT_EQ(out_, kUsage);
  EXPECT_EQ(errors_, "quorvale: -csv: 'two' is not a whole number from -2147483648 to 2147483647\n");
  EXPECT_EQ(access((other + ".people.csv").c_str(), F_OK), -1);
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
}

// The faults of a command line, each in a command line that would otherwise
// read and replace a data file. The first fault from the left is named.
TEST_F(CommandLineTest, AFaultAnywhereRunsNothing) {
  const std::string data = path("crawl.txt"), dot = path("crawl.dot");
  const std::string kept = "1 people\nid 5\ntype 0\nUnknown\nUnknown\n0\n0: \n";
  std::ofstream(data) << kept;
  const std::string notANumber = "' is not a whole number from -2147483648 to 2147483647";
  const std::string cannotCarry = ", which a login cookie cannot carry";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    bool siteGiven = true;
  } cases[] = {
      {{"-read", data, "-raed", data, "-gather", "1000", "-write", data}, "'-raed' is not an option"},
      {{"-read", data, "-gather", "5", "-write", data, "-neto", dot, "2"}, "'-neto' is not an option"},
      {{"-Email", "-read", "--email", "x"}, "'-Email' is not an option"},
      {{"-read", data, "-write", data, "--help"}, "'--help' is not an option"},
      {{"-read", data, "-write", data, "-email=x"}, "'-email=x' is not an option"},
      // A value that looks like an option is still a value.
      {{"-email", "-read", data, "-write", data}, "'" + data + "' is not an option"},
      {{"-read", data, "-write", data, "-neato", dot}, "-neato needs a file name and a hop limit"},
      {{"-read", data, "-write", data, "-gather"}, "-gather needs a number of people"},
      {{"-read", data, "-gather", "10", "-write", data, "-gather", "1e6"}, "-gather: '1e6" + notANumber},
      {{"-read", data, "-write", data, "-neato", dot, "2 hops"}, "-neato: '2 hops" + notANumber},
      {{"-read", data, "-write", data, "-graphml", dot, ""}, "-graphml: '" + notANumber},
      {{"-read", data, "-gather", "10", "-write", data},
       "-gather needs QUORVALE_SITE, the site to crawl: there is no built-in site, as its old host no longer serves "
       "it and a login must not go there in the clear",
       false},
      {{"-password", "open\nsesame", "-read", data, "-write", data},
       "-password: the value holds a line feed" + cannotCarry},
      {{"-read", data, "-write", data, "-password", "se;cret"}, "-password: the value holds a ';'" + cannotCarry},
      {{"-email", "me@example.org; friendster_password=x", "-write", data},
       "-email: the value holds a ';'" + cannotCarry},
      {{"-email", "me@example.org\r", "-write", data}, "-email: the value holds a carriage return" + cannotCarry},
      {{"-password", "tab\there", "-write", data}, "-password: the value holds a tab" + cannotCarry},
      {{"-password", "del\x7f", "-write", data}, "-password: the value holds a DEL" + cannotCarry},
      {{"-password", "esc\x1b", "-write", data}, "-password: the value holds a control character" + cannotCarry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    siteGiven_ = c.siteGiven;
    FaultyFileSystem files;
    EXPECT_EQ(run(c.arguments, &files), kExitUsage);
    EXPECT_EQ(out_, kUsage);
    EXPECT_EQ(errors_, "quorvale: " + c.message + "\n");
    EXPECT_EQ(files.count(FaultyFileSystem::Call::kOpen), 0) << "a file was opened";
    EXPECT_EQ(contents(data), kept);
    EXPECT_EQ(access(dot.c_str(), F_OK), -1);
    EXPECT_TRUE(web_->cookies().onCookieFind().empty()) << "a login was taken";
  }
}

TEST_F(CommandLineTest, AValueThatLooksLikeAnOptionIsStillAValue) {
  EXPECT_EQ(run({"-email", "-read", "-password", "-start", "-start", "5"}), kExitOk);
  EXPECT_EQ(out_, "starting with person 5\n");
  std::map<std::string, std::string> cookies;
  for (const auto& [name, value] : web_->cookies().onCookieFind()) cookies[name] = value;
  EXPECT_EQ(cookies,
            (std::map<std::string, std::string>{{"friendster_email", "-read"}, {"friendster_password", "-start"}}));
}

TEST_F(CommandLineTest, LoginValuesMayHoldWhatACookieCarries) {
  const std::string email = "Zoë.O'Brien+crawl@example.org", password = "open sesame, \"quoted\" = \\ 100%";
  EXPECT_EQ(run({"-email", email, "-password", password}), kExitOk);
  std::map<std::string, std::string> cookies;
  for (const auto& [name, value] : web_->cookies().onCookieFind()) cookies[name] = value;
  EXPECT_EQ(cookies,
            (std::map<std::string, std::string>{{"friendster_email", email}, {"friendster_password", password}}));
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
      {{"-start"}, "-start needs a member id"},
      {{"-write"}, "-write needs a file name"},
      {{"-neato", "g.dot"}, "-neato needs a file name and a hop limit"},
      {{"-neato"}, "-neato needs a file name and a hop limit"},
      {{"-graphml", "g.graphml"}, "-graphml needs a file name and a hop limit"},
      {{"-csv", "crawl"}, "-csv needs a file prefix and a hop limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run(c.arguments), kExitUsage);
    EXPECT_EQ(out_, kUsage);
    EXPECT_EQ(errors_, "quorvale: " + c.message + "\n");
  }
}

TEST_F(CommandLineTest, FailedSavesSetTheExitStatusAndTheRunGoesOn) {
  const std::string full = path("x"), saved = path("saved.txt");
  // The first three saves cannot make their files.
  class RefusingThree : public FaultyFileSystem {
    int open(const char* path, int flags, mode_t mode) override {
      if ((flags & O_CREAT) != 0 && ++refused_ <= 3) {
        errno = EACCES;
        return -1;
      }
      return FaultyFileSystem::open(path, flags, mode);
    }
    int refused_ = 0;
  } files;
  EXPECT_EQ(run({"-write", full, "-neato", full, "1", "-graphml", full, "1", "-write", saved}, &files), kExitFailed);
  EXPECT_EQ(out_, "writing file '" + full +
                      "'... failed.\n"
                      "writing neato file '" +
                      full +
                      "'...\n failed.\n"
                      "writing GraphML file '" +
                      full +
                      "'... failed.\n"
                      "writing file '" +
                      saved + "'... success.\n");
  EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 3) << errors_;
  EXPECT_EQ(contents(saved), "0 people\n");
  EXPECT_EQ(access(full.c_str(), F_OK), -1);
}

// What the check can know of the files, it checks before anything runs:
// nothing is read or written, and the run ends with the usage status.
TEST_F(CommandLineTest, OutputsThatCannotBeSavedAreFaultsOfTheCheck) {
  const std::string data = path("data.txt"), noFolder = path("no/such/folder");
  writeWholeFile(data, "1 people\nid 5\ntype 0\nUnknown\nUnknown\n0\n0: \n");
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // what the one line on the errors holds
    bool usage;         // the usage text follows, as for any malformed command line
  } cases[] = {
      {{"-read", data, "-write", ""}, "quorvale: -write: the file name is empty\n", true},
      {{"-read", ""}, "quorvale: -read: the file name is empty\n", true},
      {{"-read", data, "-neato", "", "2"}, "quorvale: -neato: the file name is empty\n", true},
      {{"-read", data, "-csv", "", "2"}, "quorvale: -csv: the file name is empty\n", true},
      {{"-read", data, "-write", noFolder + "/crawl.txt"}, "-write: cannot save '" + noFolder + "/crawl.txt': ", false},
      {{"-read", data, "-graphml", noFolder + "/g.graphml", "1"}, "-graphml: cannot save '" + noFolder, false},
      {{"-read", data, "-csv", noFolder + "/crawl", "1"},
       "-csv: cannot save '" + noFolder + "/crawl.people.csv'",
       false},
      {{"-read", data, "-write", folder_.path()}, "-write: '" + folder_.path() + "' is a folder, not a file\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    FaultyFileSystem files;
    EXPECT_EQ(run(c.arguments, &files), kExitUsage);
    EXPECT_EQ(files.count(FaultyFileSystem::Call::kOpen), 0) << "a file was opened";
    EXPECT_EQ(out_, c.usage ? kUsage : "");
    EXPECT_NE(errors_.find(c.error), std::string::npos) << errors_;
    EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 1) << errors_;
  }
  // The checkpoint is an output of a -gather, and of nothing else.
  checkpoint_ = noFolder + "/crawl.ckpt";
  EXPECT_EQ(run({"-read", data, "-gather", "1", "-write", data}), kExitUsage);
  EXPECT_NE(errors_.find("QUORVALE_CHECKPOINT: cannot save '" + checkpoint_ + "'"), std::string::npos) << errors_;
  EXPECT_EQ(run({"-read", data, "-write", data}), kExitOk) << errors_;
  // A device is written in place, wherever it is.
  checkpoint_.clear();
  EXPECT_EQ(run({"-read", data, "-write", "/dev/null"}), kExitOk) << errors_;
}

// The archive's prefix is checked and claimed as an output of a -gather, and
// of nothing else; its fault is one line, and nothing runs.
TEST_F(CommandLineTest, AnArchivePrefixThatNamesNoFilesIsAFaultOfTheCheck) {
  const std::string data = path("data.txt"), noFolder = path("no/such/folder");
  writeWholeFile(data, "1 people\nid 5\ntype 0\nUnknown\nUnknown\n0\n0: \n");
  struct Case {
    std::string prefix;
    std::string error;
  } cases[] = {
      {"", "quorvale: QUORVALE_WARC: the archive's prefix is empty\n"},
      {noFolder + "/crawl", "quorvale: QUORVALE_WARC: the folder '" + noFolder + "' of the archive's prefix"},
      {data + "/crawl", "quorvale: QUORVALE_WARC: the folder '" + data + "' of the archive's prefix"},
      {folder_.path() + "/", "quorvale: QUORVALE_WARC: the archive's prefix '" + folder_.path() + "/' names a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    archivePrefix_ = c.prefix;
    EXPECT_EQ(run({"-read", data, "-gather", "1", "-write", path("out.txt")}), kExitUsage);
    EXPECT_EQ(out_, "");
    EXPECT_TRUE(errors_.starts_with(c.error)) << errors_;
    EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 1) << errors_;
    EXPECT_EQ(access(path("out.txt").c_str(), F_OK), -1);
    EXPECT_EQ(run({"-read", data, "-write", path("out.txt")}), kExitOk) << errors_;
    ASSERT_EQ(unlink(path("out.txt").c_str()), 0);
  }

  // Another run that writes the same archive holds the prefix.
  const std::string prefix = path("crawl");
  std::string target;
  ASSERT_TRUE(resolveTarget(prefix, &target).ok());
  FileLock other;
  ASSERT_TRUE(other.acquire(target).ok());
  archivePrefix_ = prefix;
  EXPECT_EQ(run({"-read", data, "-gather", "1", "-write", path("out.txt")}), kExitUsage);
  EXPECT_TRUE(errors_.starts_with("quorvale: QUORVALE_WARC: '" + target + "' is in use by another run of quorvale"))
      << errors_;
  EXPECT_EQ(access(path("out.txt").c_str(), F_OK), -1);
}

// A crawl that nothing will save, and a gather with nobody to visit, are
// each said on the errors; the output stays as it is.
TEST_F(CommandLineTest, AGatherThatNothingSavesOrThatFindsNobodySaysSo) {
  const std::string visited = path("visited.txt"), saved = path("saved.txt");
  writeWholeFile(visited, "1 people\nid 5\ntype 1\nUnknown\nUnknown\n0\n0: \n");
  const std::string unsaved =
      "quorvale: nothing after this -gather saves what it crawls: put -write FILE after it, or set "
      "QUORVALE_CHECKPOINT, to keep the crawl\n";
  const std::string empty =
      "quorvale: -gather found nobody to visit: the network is empty (a crawl begins with "
      "-start or -read)\n";
  const std::string allVisited = "quorvale: -gather found nobody to visit: every person known has been visited\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string checkpoint;
    std::string errors;
  } cases[] = {
      {{"-gather", "3"}, "", unsaved + empty},
      {{"-gather", "3", "-write", saved}, "", empty},
      {{"-gather", "3"}, path("crawl.ckpt"), empty},
      {{"-read", visited, "-gather", "3", "-csv", path("crawl"), "1"}, "", allVisited},
      {{"-read", visited, "-gather", "3", "-write", saved, "-gather", "1"}, "", allVisited + unsaved + allVisited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    checkpoint_ = c.checkpoint;
    EXPECT_EQ(run(c.arguments), kExitOk);
    EXPECT_NE(out_.find("gathering information on 3 people\n(0 done, 3 left)\n"), std::string::npos) << out_;
    EXPECT_EQ(errors_, c.errors);
  }
}

// A -read that fails, for whatever reason, ends the run: the -write after it
// would replace a file with less than it held.
TEST_F(CommandLineTest, AFailedReadStopsTheRun) {
  const std::string stop = "; the run stops here, so that nothing replaces a file\n";
  const std::string missing = path("missing.txt"), empty = path("empty.txt"), cut = path("cut.txt"),
                    folder = path("folder"), saved = path("saved.txt"), journaled = path("journaled.txt");
  std::ofstream{empty};
  // A whole file, and beside it the journal of another version of it.
  std::ofstream(journaled) << "1 people\nid 7\ntype 0\nSomeone\nSomewhere\n0\n0: \n";
  std::ofstream(journaled + ".journal") << "quorvale journal 2 44 0123456789abcdef\n";
  std::ofstream(cut) << "2 people\nid 7\ntype 0\nSomeone\nSomewhere\n0\n0: \nid 8\ntype 0\n";
  std::filesystem::create_directory(folder);
  struct Case {
    std::string file;
    std::string reason;  // what the line says after "-read failed: "
    std::function<void(FaultyFileSystem&)> fault;
  } cases[] = {
      {missing, missing + ": No such file or directory (a first crawl starts with -start, not -read)", nullptr},
      {empty, empty + ":1: expected the number of people, found an empty file (not a whole data file)", nullptr},
      {cut, cut + ":10: expected a name, found the end of the file (not a whole data file)", nullptr},
      {folder, folder + ": read failed: Is a directory", nullptr},
      {journaled,
       journaled + ".journal: not the journal of " + journaled +
           " as it is now: it extends an older version of it (replaced since, by a -write say) or another file; not "
           "applied (it may be removed, to read " +
           journaled + " alone)",
       nullptr},
      {cut, cut + ": read failed: Input/output error",
       [](FaultyFileSystem& files) { files.failOn(FaultyFileSystem::Call::kMap, 1, EIO); }},
      {cut, cut + ": Permission denied",
       [](FaultyFileSystem& files) { files.failOn(FaultyFileSystem::Call::kOpen, 1, EACCES); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    FaultyFileSystem files;
    if (c.fault) c.fault(files);
    EXPECT_EQ(run({"-start", "1", "-read", c.file, "-start", "2", "-write", saved}, &files), kExitFailed);
    EXPECT_EQ(out_, "starting with person 1\nreading file '" + c.file +
                        "'... failed.\n"
                        "stats: There are 1 people.\n"
                        "       There are details known for 0 of them.\n");
    EXPECT_EQ(errors_, "quorvale: -read failed: " + c.reason + stop);
    EXPECT_EQ(access(saved.c_str(), F_OK), -1) << "the -write after it ran";
  }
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
  // Asks for the interrupt at the nth call of that kind and after it.
  InterruptingFileSystem(Call call, Interrupt& interrupt, int nth = 1)
      : call_(call), nth_(nth), interrupt_(interrupt) {}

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
    if (call == call_ && ++calls_ >= nth_) interrupt_.request();
  }
  const Call call_;
  const int nth_;
  int calls_ = 0;
  Interrupt& interrupt_;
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
      // Interrupted while the first of its two files is written out.
      {"-csv",
       {"-start", "5", "-csv", path("saved"), "1"},
       Call::kWrite,
       "starting with person 5\nwriting CSV files '" + path("saved.people.csv") + "' and '" +
           path("saved.friendships.csv") + "'... success.\n",
       "quorvale: interrupted; the options from -write on were not run\n",
       path("saved.friendships.csv"),
       "source,target\n"},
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
    forgetInterrupt();
    InterruptingFileSystem files(c.call, interrupt());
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
  InterruptingFileSystem files(InterruptingFileSystem::Call::kWrite, interrupt());
  EXPECT_EQ(run({"-start", "5", "-write", path("saved.txt")}, &files), kExitInterrupted);
  EXPECT_EQ(out_, "starting with person 5\nwriting file '" + path("saved.txt") + "'... success.\n");
  EXPECT_EQ(errors_, "quorvale: interrupted during the last option, -write '" + path("saved.txt") +
                         "', which was let finish first\n");
  EXPECT_EQ(contents(path("saved.txt")), kOnePerson);
}

TEST_F(CommandLineTest, CtrlCAtTheEndOfAGatherLetsTheRestRunWithoutReadingOrCrawling) {
  // The gather makes no visit; its closing checkpoint, after the last fetch,
  // is where the Ctrl-C comes: the checkpoint at its start makes the first
  // two writes (the file and its journal's first line).
  WatchSettings watchSettings;
  watchSettings.checkpointPath = path("crawl.ckpt");
  watchSettings.checkpointSeconds = 3600;
  MemoryStream watchErrors;
  InterruptingFileSystem files(InterruptingFileSystem::Call::kWrite, interrupt(), 3);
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
  EXPECT_EQ(errors_,
            "quorvale: interrupted as the -gather ended; what it gathered is kept, and the rest of the "
            "command line reads and crawls no further\n"
            "quorvale: -read '" +
                other +
                "' does nothing: the crawl was interrupted\n"
                "quorvale: -gather '3' does nothing: the crawl was interrupted\n");
  EXPECT_EQ(contents(path("crawl.ckpt")), kOnePerson) << "the checkpoint under way was saved whole";
  EXPECT_EQ(contents(saved).substr(0, 9), "2 people\n");
  EXPECT_FALSE(watch.failed());
}

}  // namespace
