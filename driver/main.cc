#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/environment.h"
#include "driver/setting_names.h"
#include "storage/file_system.h"
#include "util/interrupt.h"
#include "web/web_context.h"

int main(int argc, char** argv) {
  // Progress shows line by line also through a pipe (quorvale ... | tee log).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Interrupt interrupt;
  WebContext web(interrupt);
  CrawlSettings settings;
  WatchSettings watchSettings;
  WarcSettings warcSettings;
  const EnvironmentLookup lookup = [](const char* name) { return std::getenv(name); };
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  Status status = checkSettingNames(variables);
  if (status.ok()) status = applyEnvironment(lookup, &web, &settings);
  if (status.ok()) status = readWatchSettings(lookup, &watchSettings);
  if (status.ok()) status = readWarcSettings(lookup, &warcSettings);
  if (!status.ok()) {
    std::fprintf(stderr, "quorvale: %s\n", status.message().c_str());
    return kExitUsage;
  }
  installInterruptHandler(interrupt);
  PosixFileSystem posix;
  // Checkpoints give way to Ctrl-C only while they wait on a FIFO that
  // nobody reads, as the command line's saves do.
  InterruptibleFileSystem files(posix, interrupt);
  GatherWatch watch(watchSettings, stderr, STDERR_FILENO, STDOUT_FILENO, files);
  settings.errors = watch.errors();
  RunContext context;
  context.siteGiven = lookup("QUORVALE_SITE") != nullptr;
  context.checkpointPath = watchSettings.checkpointPath;
  context.archivePrefix = warcSettings.prefix;
  context.archiveMaxMegabytes = warcSettings.maxMegabytes;
  return runCommandLine(argc, argv, stdout, settings, &watch, posix, context);
}
