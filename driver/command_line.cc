#include "driver/command_line.h"

#include <cstring>

#include "crawler/gather.h"
#include "network/data_file.h"
#include "network/file_system.h"
#include "network/friend_network.h"
#include "network/graphml_export.h"
#include "network/neato_export.h"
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
  Run(std::FILE* out, const CrawlSettings& settings, GatherWatch* watch)
      : out_(out), settings_(settings), watch_(watch) {}

  // Runs the option. Returns false, having reported why, when a value is
  // not what the option takes: the run stops there.
  bool execute(const Option& option, const char* value, const char* second);
  bool anyFailed() const { return anyFailed_; }
  bool interrupted() const { return interrupted_; }

 private:
  void reportResult(const Status& status);

  std::FILE* out_;
  const CrawlSettings& settings_;
  GatherWatch* watch_;
  FriendNetwork network_;
  bool anyFailed_ = false;
  bool interrupted_ = false;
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
    std::fprintf(errors, "quorvale: %s: '%s' is not a whole number from -2147483648 to 2147483647\n",
                 option.name, value);
  }
  return number;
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
      std::fprintf(out_, "reading file '%s'...", value);
      reportResult(readDataFile(network_, value, systemFileSystem()));
      network_.printStats(out_);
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
      std::fprintf(out_, "gathering information on %d people\n", *count);
      std::fflush(out_);
      CrawlSettings crawl = settings_;
      if (watch_ != nullptr) {
        watch_->startGather();
        crawl.observer = watch_;
      }
      GatherResult result = gather(network_, *count, crawl);
      if (result.unread > 0) anyFailed_ = true;
      switch (result.end) {
        case GatherEnd::kDone:
          break;
        case GatherEnd::kPageFailed:
          anyFailed_ = true;
          break;
        case GatherEnd::kInterrupted:
          interrupted_ = true;
          break;
      }
      break;
    }
    case Action::kWrite:
      std::fprintf(out_, "writing file '%s'...", value);
      reportResult(writeDataFile(network_, value, systemFileSystem()));
      break;
    case Action::kNeato: {
      std::optional<int32_t> maxhops = numberOf(option, second, settings_.errors);
      if (!maxhops) return false;
      std::fprintf(out_, "writing neato file '%s'...\n", value);
      reportResult(writeNeatoFile(network_, value, *maxhops, out_, systemFileSystem()));
      break;
    }
    case Action::kGraphml: {
      std::optional<int32_t> maxhops = numberOf(option, second, settings_.errors);
      if (!maxhops) return false;
      std::fprintf(out_, "writing GraphML file '%s'...", value);
      reportResult(writeGraphmlFile(network_, value, *maxhops, systemFileSystem()));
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

int runCommandLine(int argc, const char* const* argv, std::FILE* out, const CrawlSettings& settings,
                   GatherWatch* watch) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    printUsage(out);
    return kExitOk;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("quorvale " QUORVALE_VERSION "\n", out);
    return kExitOk;
  }
  Run run(out, settings, watch);
  bool usage = argc < 2;
  bool badCommandLine = false;
  int position = 1;
  while (position < argc) {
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

  if (run.interrupted()) return kExitInterrupted;
  if (badCommandLine) return kExitUsage;
  if (run.anyFailed() || (watch != nullptr && watch->failed())) return kExitFailed;
  return kExitOk;
}
