#ifndef QUORVALE_TESTING_TEST_COMMANDS_H_
#define QUORVALE_TESTING_TEST_COMMANDS_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Helpers for tests that hand a written file to an outside program.

// The paths of the executables of this name in the folders of PATH, in
// their order.
inline std::vector<std::string> findPrograms(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  std::vector<std::string> found;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) found.push_back(candidate);
    start = end + 1;
  }
  return found;
}

// The path of an executable of this name in a folder of PATH, or "".
inline std::string findProgram(const std::string& name) {
  std::vector<std::string> found = findPrograms(name);
  return found.empty() ? "" : found.front();
}

// Runs the command through the shell; its exit status, and its standard
// output appended to *output.
inline int runCommand(const std::string& command, std::string* output) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text between single quotes for the shell, whatever it holds.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The first python3 of PATH that imports the modules, a comma-separated list
// ("networkx, igraph"), or "". The system's packages belong to the system's
// python3, which need not be the first on PATH.
inline std::string findPythonWith(const std::string& modules) {
  for (const std::string& python : findPrograms("python3")) {
    std::string ignored;
    if (runCommand(shellQuoted(python) + " -c " + shellQuoted("import " + modules) + " 2>&1", &ignored) == 0) {
      return python;
    }
  }
  return "";
}

#endif  // QUORVALE_TESTING_TEST_COMMANDS_H_
