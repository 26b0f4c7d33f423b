// Runs the quorvale-site program itself: its output lines, exit statuses and
// signals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "site/network_dump.h"
#include "site/network_generator.h"

extern char** environ;

namespace {

// A running quorvale-site with its standard output and error in pipes.
class SiteProcess {
 public:
  explicit SiteProcess(std::vector<std::string> args) {
    args.insert(args.begin(), QUORVALE_SITE_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_ = fdopen(err[0], "r");
  }
  ~SiteProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::fclose(out_);
    std::fclose(err_);
  }

  // The next line of standard output, without its line feed; "" at the end.
  std::string readLine() {
    char line[4096];
    if (!std::fgets(line, sizeof line, out_)) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string restOfErrors() {
    std::string text;
    for (int c; (c = std::fgetc(err_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  void signal(int number) { kill(pid_, number); }
  // The exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST(SiteMain, PrintsItsAddressAndStartMemberThenStopsCleanlyOnASignal) {
  for (int stopSignal : {SIGTERM, SIGINT}) {
    SiteProcess site({"--port", "0", "--members", "300"});
    std::string url = site.readLine();
    std::smatch port;
    ASSERT_TRUE(std::regex_match(url, port, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) << url;
    std::string start = site.readLine();
    ASSERT_TRUE(std::regex_match(start, std::regex("start member: [0-9]+"))) << start;

    httplib::Client client("127.0.0.1", std::stoi(port[1]));
    client.set_keep_alive(true);
    auto profile = client.Get("/user.jsp?id=" + start.substr(start.find(": ") + 2),
                              {{"Cookie",
                                "friendster_email=demo@example.com; "
                                "friendster_password=demo"}});
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 200);

    site.signal(stopSignal);  // with the client's connection still open
    EXPECT_EQ(site.wait(), 0);
    EXPECT_EQ(site.restOfErrors(), "");
  }
}

TEST(SiteMain, BadArgumentsGiveOneLineAndStatusTwo) {
  const std::string edges = testing::TempDir() + "site_main_test_edges.txt";
  std::ofstream(edges) << "1 2\n3\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--members", "many"}, "invalid value 'many' for --members"},
      {{"--edges", edges}, edges + ": line 2: expected two member ids"},
  };
  for (const Case& c : cases) {
    SiteProcess site(c.args);
    EXPECT_EQ(site.readLine(), "");
    std::string errors = site.restOfErrors();
    EXPECT_EQ(errors.rfind("quorvale-site: " + c.error, 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    EXPECT_EQ(site.wait(), 2);
  }
  std::remove(edges.c_str());
}

TEST(SiteMain, DumpsTheNetworkItServes) {
  const std::string dump = testing::TempDir() + "site_main_test_dump.txt";
  SiteProcess site({"--seed", "5", "--members", "400", "--dump", dump, "--no-serve"});
  EXPECT_EQ(site.wait(), 0);
  std::stringstream written;
  written << std::ifstream(dump).rdbuf();
  GeneratorSettings settings;
  settings.seed = 5;
  settings.members = 400;
  EXPECT_EQ(written.str(), formatDump(generateNetwork(settings)));
  std::remove(dump.c_str());
}

}  // namespace
