#include <cstdio>
#include <cstdlib>

#include "driver/command_line.h"
#include "driver/environment.h"
#include "util/interrupt.h"
#include "web/web_context.h"

int main(int argc, char** argv) {
  // Progress shows line by line also through a pipe (quorvale ... | tee log).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  WebContext web;
  CrawlSettings settings;
  Status status = applyEnvironment([](const char* name) { return std::getenv(name); }, &web, &settings);
  if (!status.ok()) {
    std::fprintf(stderr, "quorvale: %s\n", status.message().c_str());
    return kExitUsage;
  }
  installInterruptHandler();
  return runCommandLine(argc, argv, stdout, settings);
}
