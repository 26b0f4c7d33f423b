#include "driver/command_line.h"

#include <cstring>

#include "crawler/gather.h"
#include "network/friend_network.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "storage/graphml_export.h"
#include "storage/neato_export.h"
#include "util/whole_number.h"
#include "web/web_context.h"

namespace {

// What an option does.
enum class Action { kEmail, kPassword, kRead, kStart, kGather, kWrite, kNeato, kGraphml };

// One option: its name, what it does, how many values it takes, and what a
// missing value is, for the message.
struct Option {
  const char* name;
  Action action;
  int values;
  const char* needs;
};

constexpr Option kOptions[] = {
    {"-email", Action::kEmail, 1, "an address"},
    {"-password", Action::kPassword, 1, "a password"},
    {"-read", Action::kRead, 1, "a file name"},
    {"-start", Action::kStart, 1, "a member id"},
    {"-gather", Action::kGather, 1, "a number of people"},
    {"-write", Action::kWrite, 1, "a file name"},
    {"-neato", Action::kNeato, 2, "a file name and a hop limit"},
    {"-graphml", Action::kGraphml, 2, "a file name and a hop limit"},
};

const Option* findOption(const char* argument) {
  for (const Option& option : kOptions) {
    if (std::strcmp(argument, option.name) == 0) return &option;
  }
  return nullptr;
}

// The state of one run: its network, and the worst outcome so far.
class Run {
 public:
  Run(std::FILE* out, const CrawlSettings& settings, Interrupt& interrupt, GatherWatch* watch, FileSystem& fileSystem)
      : out_(out), settings_(settings), interrupt_(interrupt), watch_(watch), files_(fileSystem, interrupt) {}

  // Runs the option. Returns false, having reported why, when a value is
  // not what the option takes: the run stops there.
  bool execute(const Option& option, const char* value, const char* second);
  bool anyFailed() const { return anyFailed_; }
  // True once a Ctrl-C came during or after a -gather: from then on -read
  // and -gather do nothing.
  bool crawlInterrupted() const { return crawlInterrupted_; }
  // The file of the -read that a Ctrl-C abandoned, or null.
  const char* abandonedRead() const { return abandonedRead_; }

 private:
  void reportResult(const Status& status);
  void read(const char* path);
  // Says, on the errors, that the option does nothing after a Ctrl-C.
  void skip(const Option& option, const char* value);

  std::FILE* out_;
  const CrawlSettings& settings_;
  Interrupt& interrupt_;
  GatherWatch* watch_;
  // Reads give way to Ctrl-C even on a pipe that nobody writes; saves only
  // when they wait on a FIFO that nobody reads.
  InterruptibleFileSystem files_;
  FriendNetwork network_;
  bool anyFailed_ = false;
  bool crawlInterrupted_ = false;
  const char* abandonedRead_ = nullptr;
};

void Run::reportResult(const Status& status) {
  std::fputs(status.ok() ? " success.\n" : " failed.\n", out_);
  if (!status.ok()) {
    std::fflush(out_);
    std::fprintf(settings_.errors, "quorvale: %s\n", status.message().c_str());
    anyFailed_ = true;
  }
}

// Reads an option's number. A wrong number would do the wrong thing
// silently (crawl another member, or without a limit), so it stops the run.
std::optional<int32_t> numberOf(const Option& option, const char* value, std::FILE* errors) {
  std::optional<int32_t> number = parseWholeNumber(value);
  if (!number) {
    std::fprintf(errors, "quorvale: %s: '%s' is not a whole number from -2147483648 to 2147483647\n", option.name,
                 value);
  }
  return number;
}

void Run::read(const char* path) {
  std::fprintf(out_, "reading file '%s'...", path);
  Status status = readDataFile(network_, path, files_);
  if (status.isCancelled()) {
    // The read gave way to the Ctrl-C. The run ends here and says so in
    // place of the read's own message.
    std::fputs(" failed.\n", out_);
    abandonedRead_ = path;
  } else {
    reportResult(status);
  }
  network_.printStats(out_);
}

void Run::skip(const Option& option, const char* value) {
  std::fprintf(settings_.errors, "quorvale: %s '%s' does nothing: the crawl was interrupted\n", option.name, value);
}

bool Run::execute(const Option& option, const char* value, const char* second) {
  switch (option.action) {
    case Action::kEmail:
      settings_.web->cookies().setCookieValue("friendster_email", value);
      break;
    case Action::kPassword:
      settings_.web->cookies().setCookieValue("friendster_password", value);
      break;
    case Action::kRead:
      if (crawlInterrupted_) {
        skip(option, value);
        break;
      }
      read(value);
      break;
    case Action::kStart: {
      std::optional<int32_t> id = numberOf(option, value, settings_.errors);
      if (!id) return false;
      std::fprintf(out_, "starting with person %d\n", *id);
      network_.start(*id);
      break;
    }
    case Action::kGather: {
      std::optional<int32_t> count = numberOf(option, value, settings_.errors);
      if (!count) return false;
      if (crawlInterrupted_) {
        skip(option, value);
        break;
      }
      std::fprintf(out_, "gathering information on %d people\n", *count);
      std::fflush(out_);
      CrawlSettings crawl = settings_;
      if (watch_ != nullptr) {
        watch_->startGather();
        crawl.observer = watch_;
      }
      GatherResult result = gather(network_, *count, crawl);
      if (result.unread > 0) anyFailed_ = true;
      if (result.end == GatherEnd::kPageFailed) anyFailed_ = true;
      // Also a Ctrl-C after the last fetch, which the gather did not see,
      // or during the checkpoint at its end.
      if (result.end == GatherEnd::kInterrupted || interrupt_.requested()) crawlInterrupted_ = true;
      break;
    }
    case Action::kWrite:
      std::fprintf(out_, "writing file '%s'...", value);
      reportResult(writeDataFile(network_, value, files_));
      break;
    case Action::kNeato: {
      std::optional<int32_t> maxhops = numberOf(option, second, settings_.errors);
      if (!maxhops) return false;
      std::fprintf(out_, "writing neato file '%s'...\n", value);
      reportResult(writeNeatoFile(network_, value, *maxhops, out_, files_));
      break;
    }
    case Action::kGraphml: {
      std::optional<int32_t> maxhops = numberOf(option, second, settings_.errors);
      if (!maxhops) return false;
      std::fprintf(out_, "writing GraphML file '%s'...", value);
      reportResult(writeGraphmlFile(network_, value, *maxhops, files_));
      break;
    }
  }
  std::fflush(out_);
  return true;
}

}  // namespace

void printUsage(std::FILE* out) {
  std::fputs(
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
      "       Write a GraphML file for network analysis tools.\n",
      out);
}

int runCommandLine(int argc, const char* const* argv, std::FILE* out, const CrawlSettings& settings, GatherWatch* watch,
                   FileSystem& fileSystem) {
  Interrupt& interrupt = settings.web->interrupt();
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    printUsage(out);
    return kExitOk;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("quorvale " QUORVALE_VERSION "\n", out);
    return kExitOk;
  }
  Run run(out, settings, interrupt, watch, fileSystem);
  bool usage = argc < 2;
  bool badCommandLine = false;
  int position = 1;
  while (position < argc) {
    // A Ctrl-C that no -gather took ends the run here, after the option it
    // came during (or before the first).
    if (interrupt.requested() && !run.crawlInterrupted()) break;
    const Option* option = findOption(argv[position]);
    if (option == nullptr) {
      std::fprintf(settings.errors, "quorvale: '%s' is not an option\n", argv[position]);
      usage = badCommandLine = true;
      ++position;
      continue;
    }
    if (position + option->values >= argc) {
      std::fprintf(settings.errors, "quorvale: %s needs %s\n", option->name, option->needs);
      usage = badCommandLine = true;
      break;
    }
    if (!run.execute(*option, argv[position + 1], option->values == 2 ? argv[position + 2] : nullptr)) {
      usage = badCommandLine = true;
      break;
    }
    position += 1 + option->values;
  }
  if (usage) printUsage(out);
  std::fflush(out);
  if (interrupt.requested() && !run.crawlInterrupted()) {
    const bool left = position < argc;
    if (run.abandonedRead() != nullptr) {
      std::fprintf(settings.errors, "quorvale: reading '%s' interrupted; nothing of it was loaded%s\n",
                   run.abandonedRead(), left ? ", and the options after it were not run" : "");
    } else if (left) {
      std::fprintf(settings.errors, "quorvale: interrupted; the options from %s on were not run\n", argv[position]);
    }
  }

  if (interrupt.requested()) return kExitInterrupted;
  if (badCommandLine) return kExitUsage;
  if (run.anyFailed() || (watch != nullptr && watch->failed())) return kExitFailed;
  return kExitOk;
}
