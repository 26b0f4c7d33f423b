#ifndef QUORVALE_TESTING_CHILD_PROCESS_H_
#define QUORVALE_TESTING_CHILD_PROCESS_H_

// Programs run by tests: quorvale and quorvale-site as their users run them.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Starts program with these arguments and, besides the test's own, these
// environment variables, its standard output and error going to outFd and
// errFd. Returns its process id; the caller waits for it.
inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, int outFd, int errFd) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status of a process that spawnProgram started, 128 + the signal's
// number when a signal ended it.
inline int waitForProgram(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs program to its end with its standard output in the file outPath
// (standard error left as the test's), and gives in *output what it
// printed there with every siteUrl written as "SITE". Returns its exit
// status.
inline int runForOutput(const std::string& program, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment, const std::string& outPath,
                        const std::string& siteUrl, std::string* output) {
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = spawnProgram(program, arguments, environment, out, STDERR_FILENO);
  close(out);
  const int status = waitForProgram(pid);
  output->clear();
  if (std::FILE* file = std::fopen(outPath.c_str(), "rb")) {
    for (int c; (c = std::fgetc(file)) != EOF;) *output += static_cast<char>(c);
    std::fclose(file);
  }
  for (size_t at; (at = output->find(siteUrl)) != std::string::npos;) output->replace(at, siteUrl.size(), "SITE");
  return status;
}

// A running program with its standard output and error in pipes, killed when
// destroyed if it is still running.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {}) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = spawnProgram(program, arguments, environment, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_ = fdopen(err[0], "r");
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, without its line feed; "" at the end.
  std::string readLine() {
    char line[4096];
    if (!out_ || !std::fgets(line, sizeof line, out_)) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Standard error from here to its end.
  std::string restOfErrors() {
    std::string text;
    for (int c; err_ && (c = std::fgetc(err_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  void signal(int number) { kill(pid_, number); }

  // The exit status, 128 + the signal's number when a signal ended it.
  int wait() {
    int status = waitForProgram(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

#endif  // QUORVALE_TESTING_CHILD_PROCESS_H_
