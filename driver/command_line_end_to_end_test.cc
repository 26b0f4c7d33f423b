// End-to-end: command lines and data files that must not cost a crawl. The
// real quorvale binary runs against a listening socket that stands for the
// site and counts who connects to it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/file_lock.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A loopback port that listens and never answers: any request of the
// program is a connection waiting in its queue.
class SilentSite {
 public:
  SilentSite() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~SilentSite() { close(fd_); }

  const std::string& url() const { return url_; }

  // The connections made since the last call.
  int connections() {
    int count = 0;
    for (int client; (client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) close(client);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    return count;
  }

 private:
  int fd_ = -1;
  std::string url_;
};

// Every file of the folder with what it holds ("/" for a folder).
std::map<std::string, std::string> folderContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files[entry.path().string()] = entry.is_directory() ? "/" : readAll(entry.path().string());
  }
  return files;
}

// A crawl of three people, the way -write saves it.
const char kCrawl[] =
    "3 people\n"
    "id 7\ntype 0\nAoife Öztürk\nCork\n0\n2:  1001 1002\n"
    "id 1001\ntype 0\nBram\nGhent\n1\n1:  7\n"
    "id 1002\ntype 0\nUnknown\nUnknown\n1\n0: \n";

class CommandLineEndToEndTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.file(name); }

  // Runs quorvale in the folder with the environment given, and besides it
  // the run's own (out.txt and err.txt go outside the folder, which the
  // tests compare). Returns its exit status.
  int run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
    const std::string out = logs_.file("out.txt"), err = logs_.file("err.txt");
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = spawnProgram(QUORVALE_BINARY, arguments, environment, outFd, errFd);
    close(outFd);
    close(errFd);
    int status = waitForProgram(pid);
    stdout_ = readAll(out);
    stderr_ = readAll(err);
    return status;
  }

  // The environment of a crawl against the site, with the login and a
  // checkpoint file.
  std::map<std::string, std::string> crawlEnvironment() const {
    return {{"QUORVALE_SITE", site_.url()},
            {"QUORVALE_EMAIL", "me@example.org"},
            {"QUORVALE_PASSWORD", "open sesame"},
            {"QUORVALE_CHECKPOINT", path("crawl.ckpt")},
            {"QUORVALE_TIMEOUT", "2"}};
  }

  TempDir folder_, logs_;
  SilentSite site_;
  std::string stdout_, stderr_;
};

// Each command line would, were its fault skipped, read a crawl and write
// something else over it or over its checkpoint.
TEST_F(CommandLineEndToEndTest, AFaultOfTheCommandLineRunsNothing) {
  ASSERT_EQ(run({}, {}), 0);
  const std::string usage = stdout_;
  ASSERT_NE(usage.find("Usage"), std::string::npos) << usage;

  const std::string crawl = path("crawl.txt"), dot = path("crawl.dot"), graphml = path("crawl.graphml");
  const std::string cannotCarry = ", which a login cookie cannot carry\n";
  const std::string canonicalFolder = std::filesystem::canonical(folder_.path()).string();
  // The lock of another run: this test's process stands for it.
  FileLock held;
  ASSERT_TRUE(held.acquire(canonicalFolder + "/held.txt").ok());
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;  // beside crawlEnvironment(); "" removes one
    std::string errors;
    bool usage = true;  // printed for a fault of the command line, not for one of a setting
  } cases[] = {
      {{"-read", crawl, "-raed", crawl, "-gather", "1000", "-write", crawl},
       {},
       "quorvale: '-raed' is not an option\n"},
      {{"-read", crawl, "-gather", "1000", "-write", crawl, "-naeto", dot, "2"},
       {},
       "quorvale: '-naeto' is not an option\n"},
      {{"-read", crawl, "-gather", "1000", "-write", crawl, "-graphml", graphml},
       {},
       "quorvale: -graphml needs a file name and a hop limit\n"},
      {{"-read", crawl, "-gather", "1000", "-write", crawl, "-gather"},
       {},
       "quorvale: -gather needs a number of people\n"},
      {{"-read", crawl, "-gather", "1000", "-write", crawl, "-gather", "1e3", "-write", crawl},
       {},
       "quorvale: -gather: '1e3' is not a whole number from -2147483648 to 2147483647\n"},
      {{"-read", crawl, "-gather", "1000", "-write", crawl},
       {{"QUORVALE_SITE", ""}},
       "quorvale: -gather needs QUORVALE_SITE, the site to crawl: there is no built-in site, as its old host no "
       "longer serves it and a login must not go there in the clear\n"},
      {{"-password", "open\nsesame", "-read", crawl, "-gather", "1000", "-write", crawl},
       {},
       "quorvale: -password: the value holds a line feed" + cannotCarry},
      {{"-read", crawl, "-password", "open;sesame", "-gather", "1000", "-write", crawl},
       {},
       "quorvale: -password: the value holds a ';'" + cannotCarry},
      {{"-read", crawl, "-gather", "1000", "-write", crawl},
       {{"QUORVALE_PASSWORD", "open sesame\r\nX-Forwarded-For: 1"}},
       "quorvale: QUORVALE_PASSWORD: the value holds a carriage return" + cannotCarry,
       false},
      {{"-read", crawl, "-gather", "1000", "-write", crawl},
       {{"QUORVALE_EMAIL", "me@example.org; friendster_password=sesame"}},
       "quorvale: QUORVALE_EMAIL: the value holds a ';'" + cannotCarry,
       false},
      {{"-read", crawl, "-gather", "1000", "-write", crawl},
       {{"QUORVALE_CA_BUNDLE", path("authorities.pem")}},
       "quorvale: QUORVALE_CA_BUNDLE: cannot read '" + path("authorities.pem") + "': No such file or directory\n",
       false},
      // Outputs that could never be saved, found before the crawl.
      {{"-read", path("crawl.ckpt"), "-gather", "1000", "-write", ""},
       {},
       "quorvale: -write: the file name is empty\n"},
      {{"-read", path("crawl.ckpt"), "-gather", "1000", "-write", path("no-such-folder/crawl.txt")},
       {},
       "quorvale: -write: cannot save '" + path("no-such-folder/crawl.txt") + "': the folder '" +
           path("no-such-folder") + "': No such file or directory\n",
       false},
      {{"-read", crawl, "-gather", "1000", "-write", crawl},
       {{"QUORVALE_CHECKPOINT", path("no-such-folder/crawl.ckpt")}},
       "quorvale: QUORVALE_CHECKPOINT: cannot save '" + path("no-such-folder/crawl.ckpt") + "': the folder '" +
           path("no-such-folder") + "': No such file or directory\n",
       false},
      {{"-read", path("crawl.ckpt"), "-gather", "1000", "-graphml", "/proc/crawl.graphml", "2"},
       {},
       "quorvale: -graphml: cannot save '/proc/crawl.graphml', as no file can be made beside it: cannot make the lock "
       "file '" +
           FileLock::lockPathOf("/proc/crawl.graphml") + "': No such file or directory\n",
       false},
      // A misspelt setting would crawl without the checkpoint believed on.
      {{"-read", crawl, "-gather", "1000", "-write", crawl},
       {{"QUORVALE_CHECKPOINT", ""}, {"QUORVALE_CHEKPOINT", path("crawl.ckpt")}},
       "quorvale: QUORVALE_CHEKPOINT: no program of quorvale reads this setting; the closest one is "
       "QUORVALE_CHECKPOINT (see quorvale --help)\n",
       false},
      // The checkpoint holds a crawl that this command line does not resume.
      {{"-start", "7", "-gather", "1000", "-write", crawl},
       {},
       "quorvale: QUORVALE_CHECKPOINT: '" + path("crawl.ckpt") +
           "' holds a crawl, which this command line would replace: resume it with -read " + path("crawl.ckpt") +
           " before the first -gather, or remove the file to start afresh\n",
       false},
      {{"-read", crawl, "-gather", "1000", "-read", path("crawl.ckpt"), "-gather", "1"},
       {},
       "quorvale: QUORVALE_CHECKPOINT: '" + path("crawl.ckpt") + "' holds a crawl",
       false},
      // Another run holds a file that this one would write.
      {{"-read", path("crawl.ckpt"), "-gather", "1000", "-write", path("held.txt")},
       {},
       "quorvale: -write: '" + canonicalFolder + "/held.txt' is in use by another run of quorvale (process " +
           std::to_string(getpid()) + "); wait for it to end, or save to another file\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    writeFile(crawl, kCrawl);
    writeFile(path("crawl.ckpt"), kCrawl);
    const auto before = folderContents(folder_.path());
    std::map<std::string, std::string> environment = crawlEnvironment();
    for (const auto& [name, value] : c.environment) {
      if (value.empty()) {
        environment.erase(name);
      } else {
        environment[name] = value;
      }
    }
    EXPECT_EQ(run(c.arguments, environment), 2);
    if (c.errors.ends_with("\n")) {
      EXPECT_EQ(stderr_, c.errors);
    } else {
      EXPECT_EQ(stderr_.rfind(c.errors, 0), 0u) << stderr_;
      EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    }
    EXPECT_EQ(stdout_, c.usage ? usage : "");
    EXPECT_EQ(stderr_.find("sesame"), std::string::npos) << "a login value was shown";
    EXPECT_EQ(folderContents(folder_.path()), before);
    EXPECT_EQ(site_.connections(), 0) << "a request was sent";
  }
}

// The README's resume command, run on a data file that cannot be read, and
// with the checkpoint as the file read.
TEST_F(CommandLineEndToEndTest, AFileThatCannotBeReadStopsTheResumeBeforeAnythingIsWritten) {
  const std::string crawl = path("crawl.txt"), checkpoint = path("crawl.ckpt");
  const std::string whole = kCrawl;
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  // Two people, the last with friends 7 and 1002: cut inside 1002, it would
  // read as friend 10 if the final line feed were not asked for.
  const std::string lastWithFriends =
      "2 people\nid 7\ntype 0\nAoife\nCork\n0\n1:  1001\nid 1001\ntype 0\nBram\nGhent\n1\n2:  7 1002\n";
  struct Case {
    const char* name;
    std::string contents;   // of the file read; "/" makes it a folder
    std::string read = "";  // the name given to -read, if not the file's
    bool fromCheckpoint = false;
  } cases[] = {
      {"cut in the middle of a block", whole.substr(0, whole.find("Ghent"))},
      {"cut in its first line", "3 peo"},
      {"cut inside its last friend id", lastWithFriends.substr(0, lastWithFriends.size() - 3)},
      {"without its final line feed", whole.substr(0, whole.size() - 1)},
      {"empty", ""},
      {"binary junk", junk},
      {"a NUL in the count", std::string("3\0 people\n", 10) + whole.substr(whole.find('\n') + 1)},
      {"a folder", "/"},
      {"a mistyped name", whole, crawl + "t"},
      {"the checkpoint, cut short", whole.substr(0, whole.size() - 20), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(crawl);
    const std::string damaged = c.fromCheckpoint ? checkpoint : crawl;
    const std::string other = c.fromCheckpoint ? crawl : checkpoint;
    if (c.contents == "/") {
      std::filesystem::create_directory(damaged);
    } else {
      writeFile(damaged, c.contents);
    }
    writeFile(other, whole);
    const auto before = folderContents(folder_.path());
    const std::string read = c.read.empty() ? damaged : c.read;
    // The checkpoint's own resume has no -write: the -gather would save over
    // it. A folder cannot be saved over: the check would refuse that first.
    const std::string written = c.contents == "/" ? path("resumed.txt") : damaged;
    const std::vector<std::string> arguments =
        c.fromCheckpoint ? std::vector<std::string>{"-read", read, "-gather", "-1"}
                         : std::vector<std::string>{"-read", read, "-gather", "1000", "-write", written};
    // The other file is left alone because the read fails, not because the
    // checkpoint's guard refuses the run.
    std::map<std::string, std::string> environment = crawlEnvironment();
    if (!c.fromCheckpoint) environment.erase("QUORVALE_CHECKPOINT");
    EXPECT_EQ(run(arguments, environment), 1);
    EXPECT_EQ(stdout_, "reading file '" + read +
                           "'... failed.\n"
                           "stats: There are 0 people.\n"
                           "       There are details known for 0 of them.\n");
    EXPECT_EQ(stderr_.rfind("quorvale: -read failed: " + read, 0), 0u) << stderr_;
    const std::string stops = "; the run stops here, so that nothing replaces a file\n";
    ASSERT_GE(stderr_.size(), stops.size());
    EXPECT_EQ(stderr_.substr(stderr_.size() - stops.size()), stops);
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    EXPECT_EQ(folderContents(folder_.path()), before);
    EXPECT_EQ(site_.connections(), 0) << "a request was sent";
  }
}

}  // namespace
