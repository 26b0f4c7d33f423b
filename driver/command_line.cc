#include "driver/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archive_files.h"
#include "crawler/archive_order.h"
#include "crawler/gather.h"
#include "crawler/kept_visits.h"
#include "crawler/page_readers.h"
#include "driver/crawl_archive.h"
#include "driver/environment.h"
#include "driver/header_value.h"
#include "driver/run_files.h"
#include "network/friend_network.h"
#include "storage/csv_export.h"
#include "storage/data_file.h"
#include "storage/file_system.h"
#include "storage/graphml_export.h"
#include "storage/journal.h"
#include "storage/neato_export.h"
#include "util/whole_number.h"
#include "web/web_context.h"

namespace {

// What an option does.
enum class Action { kEmail, kPassword, kRead, kStart, kGather, kWrite, kNeato, kGraphml, kCsv };

// What an option's value must be.
enum class Value {
  kNone,    // the option takes no value in this place
  kText,    // anything, such as a file name
  kNumber,  // a whole 32-bit number
  kLogin,   // what a login cookie can carry as it is
};

// One option: its name, what it does, its values, what a missing value is
// (for the message), whether it crawls the site, and whether it saves the
// network (to the file, or files, of its first value).
struct Option {
  const char* name;
  Action action;
  Value values[2];
  const char* needs;
  bool crawls = false;
  bool saves = false;

  int valueCount() const { return values[1] != Value::kNone ? 2 : values[0] != Value::kNone ? 1 : 0; }
};

constexpr Option kOptions[] = {
    {"-email", Action::kEmail, {Value::kLogin}, "an address"},
    {"-password", Action::kPassword, {Value::kLogin}, "a password"},
    {"-read", Action::kRead, {Value::kText}, "a file name"},
    {"-start", Action::kStart, {Value::kNumber}, "a member id"},
    {"-gather", Action::kGather, {Value::kNumber}, "a number of people", true},
    {"-write", Action::kWrite, {Value::kText}, "a file name", false, true},
    {"-neato", Action::kNeato, {Value::kText, Value::kNumber}, "a file name and a hop limit", false, true},
    {"-graphml", Action::kGraphml, {Value::kText, Value::kNumber}, "a file name and a hop limit", false, true},
    {"-csv", Action::kCsv, {Value::kText, Value::kNumber}, "a file prefix and a hop limit", false, true},
};

const Option* findOption(const char* argument) {
  for (const Option& option : kOptions) {
    if (std::strcmp(argument, option.name) == 0) return &option;
  }
  return nullptr;
}

// An option of the command line with its values, checked.
struct Step {
  const Option* option;
  const char* values[2] = {nullptr, nullptr};
  int32_t number = 0;       // the value of the option's number, if it takes one
  bool savedLater = false;  // a later option saves the network
};

// The files that a saving step writes.
std::vector<std::string> outputsOf(const Step& step) {
  if (step.option->action == Action::kCsv) {
    return {std::string(step.values[0]) + ".people.csv", std::string(step.values[0]) + ".friendships.csv"};
  }
  return {step.values[0]};
}

// Checks one value of an option into step. Returns false, having said why
// on errors, when it is not what the option takes.
bool checkValue(Value kind, const char* value, Step* step, std::FILE* errors) {
  const char* name = step->option->name;
  switch (kind) {
    case Value::kNumber: {
      std::optional<int32_t> number = parseWholeNumber(value);
      if (!number) {
        std::fprintf(errors, "quorvale: %s: '%s' is not a whole number from -2147483648 to 2147483647\n", name, value);
        return false;
      }
      step->number = *number;
      return true;
    }
    case Value::kLogin:
      // The value is a secret: the message names only what is wrong with it.
      if (const char* character = cookieBreakerIn(value)) {
        std::fprintf(errors, "quorvale: %s: the value holds %s, which a login cookie cannot carry\n", name, character);
        return false;
      }
      return true;
    case Value::kText:
      if (*value == '\0') {
        std::fprintf(errors, "quorvale: %s: the file name is empty\n", name);
        return false;
      }
      return true;
    case Value::kNone:
      return true;
  }
  return true;
}

// Checks the whole command line before any of it runs (see runCommandLine).
// Returns its options in order, or nullopt having said on errors what its
// first fault is.
std::optional<std::vector<Step>> checkCommandLine(int argc, const char* const* argv, bool siteGiven,
                                                  std::FILE* errors) {
  std::vector<Step> steps;
  int position = 1;
  while (position < argc) {
    const Option* option = findOption(argv[position]);
    if (option == nullptr) {
      std::fprintf(errors, "quorvale: '%s' is not an option\n", argv[position]);
      return std::nullopt;
    }
    const int count = option->valueCount();
    if (position + count >= argc) {
      std::fprintf(errors, "quorvale: %s needs %s\n", option->name, option->needs);
      return std::nullopt;
    }
    Step step{option};
    for (int i = 0; i < count; ++i) {
      step.values[i] = argv[position + 1 + i];
      if (!checkValue(option->values[i], step.values[i], &step, errors)) return std::nullopt;
    }
    if (option->crawls && !siteGiven) {
      std::fprintf(errors,
                   "quorvale: %s needs QUORVALE_SITE, the site to crawl: there is no built-in site, as its old "
                   "host no longer serves it and a login must not go there in the clear\n",
                   option->name);
      return std::nullopt;
    }
    steps.push_back(step);
    position += 1 + count;
  }
  bool saved = false;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    step->savedLater = saved;
    saved = saved || step->option->saves;
  }
  return steps;
}

// Checks the files of the checked steps before any of them runs (see
// runCommandLine), claiming every output in files. Returns false having
// said on errors what the first fault is.
bool checkFiles(const std::vector<Step>& steps, const RunContext& context, FileSystem& fileSystem, RunFiles* files,
                std::FILE* errors) {
  const auto firstGather =
      std::find_if(steps.begin(), steps.end(), [](const Step& step) { return step.option->crawls; });
  std::vector<std::pair<const char*, std::string>> outputs;
  const bool checkpoints = !context.checkpointPath.empty() && firstGather != steps.end();
  if (checkpoints) outputs.emplace_back("QUORVALE_CHECKPOINT", context.checkpointPath);
  for (const Step& step : steps) {
    if (!step.option->saves) continue;
    for (std::string& path : outputsOf(step)) outputs.emplace_back(step.option->name, std::move(path));
  }
  std::vector<OutputPlace> places(outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    Status status = checkOutput(outputs[i].first, outputs[i].second, &places[i]);
    if (!status.ok()) {
      std::fprintf(errors, "quorvale: %s\n", status.message().c_str());
      return false;
    }
  }
  if (context.archivePrefix && firstGather != steps.end()) {
    // The prefix is claimed as one output, so that two runs never write
    // files of the same archive.
    const std::string& prefix = *context.archivePrefix;
    OutputPlace place{"QUORVALE_WARC", ""};
    Status status = checkArchivePrefix(fileSystem, prefix);
    if (status.ok()) status = resolveTarget(prefix, &place.target);
    if (!status.ok()) {
      std::fprintf(errors, "quorvale: QUORVALE_WARC: %s\n", status.message().c_str());
      return false;
    }
    places.push_back(std::move(place));
  }
  if (checkpoints) {
    const std::string& checkpoint = context.checkpointPath;
    const bool readFirst = std::any_of(steps.begin(), firstGather, [&](const Step& step) {
      return step.option->action == Action::kRead && sameFile(step.values[0], checkpoint);
    });
    struct stat info;
    const bool journaled = ::lstat(journalPath(checkpoint).c_str(), &info) == 0 ||
                           ::lstat(nextJournalPath(checkpoint).c_str(), &info) == 0;
    if (!readFirst && (holdsData(checkpoint) || journaled)) {
      std::fprintf(errors,
                   "quorvale: QUORVALE_CHECKPOINT: '%s' holds a crawl, which this command line would replace: "
                   "resume it with -read %s before the first -gather, or remove the file%s to start afresh\n",
                   checkpoint.c_str(), checkpoint.c_str(), journaled ? " and its journal" : "");
      return false;
    }
  }
  for (const OutputPlace& place : places) {
    Status status = files->claim(place);
    if (!status.ok()) {
      std::fprintf(errors, "quorvale: %s\n", status.message().c_str());
      return false;
    }
  }
  return true;
}

// The state of one run: its network, and the worst outcome so far.
class Run {
 public:
  Run(std::FILE* out, const CrawlSettings& settings, Interrupt& interrupt, GatherWatch* watch, FileSystem& fileSystem,
      bool checkpointed)
      : out_(out),
        settings_(settings),
        interrupt_(interrupt),
        watch_(watch),
        files_(fileSystem, interrupt),
        checkpointed_(checkpointed) {}

  // Runs the option. Returns false, having said why, when the run is to
  // stop after it: a -read that failed.
  bool execute(const Step& step);
  bool anyFailed() const { return anyFailed_; }
  // True once a Ctrl-C came during or after a -gather: from then on -read
  // and -gather do nothing.
  bool crawlInterrupted() const { return crawlInterrupted_; }
  // The file of the -read that a Ctrl-C abandoned, or null.
  const char* abandonedRead() const { return abandonedRead_; }

 private:
  void reportResult(const Status& status);
  // Returns false when the read failed and the run is to stop.
  bool read(const char* path);
  void gather(const Step& step);
  // Says, on the errors, that the option does nothing after a Ctrl-C.
  void skip(const Step& step);

  std::FILE* out_;
  const CrawlSettings& settings_;
  Interrupt& interrupt_;
  GatherWatch* watch_;
  // Reads give way to Ctrl-C even on a pipe that nobody writes; saves only
  // when they wait on a FIFO that nobody reads.
  InterruptibleFileSystem files_;
  const bool checkpointed_;  // every -gather keeps its visits in a checkpoint
  FriendNetwork network_;
  // What a -gather started ahead and did not apply, for the next -gather.
  KeptVisits kept_;
  // What the -read that alone made the network found in its journal, if it
  // had one: a checkpoint of the same file goes on with that journal.
  std::optional<CheckpointOrigin> readAlone_;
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

bool Run::read(const char* path) {
  std::fprintf(out_, "reading file '%s'...", path);
  std::fflush(out_);
  const bool alone = network_.people().empty();
  CheckpointOrigin origin;
  Status status = readCheckpointFile(network_, path, files_, &origin);
  readAlone_.reset();
  if (status.ok() && alone && !origin.path.empty()) readAlone_ = origin;
  std::fputs(status.ok() ? " success.\n" : " failed.\n", out_);
  network_.printStats(out_);
  std::fflush(out_);
  if (status.ok()) return true;
  if (status.isCancelled()) {
    // The read gave way to the Ctrl-C; the run ends there and says so when
    // it does.
    abandonedRead_ = path;
    return true;
  }
  // A later -write of what is loaded would replace a good file, maybe the
  // very one read, with less than it holds.
  const char* hint = status.isNotFound() ? " (a first crawl starts with -start, not -read)" : "";
  std::fprintf(settings_.errors, "quorvale: -read failed: %s%s; the run stops here, so that nothing replaces a file\n",
               status.message().c_str(), hint);
  anyFailed_ = true;
  return false;
}

void Run::gather(const Step& step) {
  std::fprintf(out_, "gathering information on %d people\n", step.number);
  std::fflush(out_);
  if (!step.savedLater && !checkpointed_) {
    std::fprintf(settings_.errors,
                 "quorvale: nothing after this -gather saves what it crawls: put -write FILE after it, or set "
                 "QUORVALE_CHECKPOINT, to keep the crawl\n");
  }
  CrawlSettings crawl = settings_;
  if (watch_ != nullptr) {
    watch_->startGather(network_, readAlone_ ? &*readAlone_ : nullptr);
    crawl.observer = watch_;
  }
  GatherResult result = ::gather(network_, step.number, crawl, &kept_);
  readAlone_.reset();
  if (result.end == GatherEnd::kDone && result.visits == 0 && result.ranOut) {
    std::fprintf(settings_.errors, "quorvale: -gather found nobody to visit: %s\n",
                 network_.people().empty() ? "the network is empty (a crawl begins with -start or -read)"
                                           : "every person known has been visited");
  }
  if (result.unread > 0) anyFailed_ = true;
  if (result.end == GatherEnd::kPageFailed) anyFailed_ = true;
  if (result.end == GatherEnd::kInterrupted) {
    crawlInterrupted_ = true;
  } else if (interrupt_.requested()) {
    // A Ctrl-C after the last fetch, which the gather did not see, or during
    // the checkpoint at its end: the gather said nothing of it.
    crawlInterrupted_ = true;
    std::fprintf(settings_.errors,
                 "quorvale: interrupted as the -gather ended; what it gathered is kept, and the rest of the command "
                 "line reads and crawls no further\n");
  }
}

void Run::skip(const Step& step) {
  std::fprintf(settings_.errors, "quorvale: %s '%s' does nothing: the crawl was interrupted\n", step.option->name,
               step.values[0]);
}

bool Run::execute(const Step& step) {
  const char* value = step.values[0];
  // What the next -gather reads may differ once the network or the login
  // has changed: the visits kept for it go.
  const Action action = step.option->action;
  if (action == Action::kEmail || action == Action::kPassword || action == Action::kRead || action == Action::kStart) {
    kept_.clear();
  }
  switch (step.option->action) {
    case Action::kEmail:
      settings_.web->cookies().setCookieValue(kEmailCookie, value);
      break;
    case Action::kPassword:
      settings_.web->cookies().setCookieValue(kPasswordCookie, value);
      break;
    case Action::kRead:
      if (crawlInterrupted_) {
        skip(step);
        break;
      }
      if (!read(value)) return false;
      break;
    case Action::kStart:
      std::fprintf(out_, "starting with person %d\n", step.number);
      network_.start(step.number);
      readAlone_.reset();
      break;
    case Action::kGather:
      if (crawlInterrupted_) {
        skip(step);
        break;
      }
      gather(step);
      break;
    case Action::kWrite:
      // Shown before the save, which may take a while.
      std::fprintf(out_, "writing file '%s'...", value);
      std::fflush(out_);
      reportResult(writeDataFile(network_, value, files_));
      break;
    case Action::kNeato:
      std::fprintf(out_, "writing neato file '%s'...\n", value);
      std::fflush(out_);
      reportResult(writeNeatoFile(network_, value, step.number, out_, files_));
      break;
    case Action::kGraphml:
      std::fprintf(out_, "writing GraphML file '%s'...", value);
      std::fflush(out_);
      reportResult(writeGraphmlFile(network_, value, step.number, files_));
      break;
    case Action::kCsv: {
      const std::string people = std::string(value) + ".people.csv";
      const std::string friendships = std::string(value) + ".friendships.csv";
      std::fprintf(out_, "writing CSV files '%s' and '%s'...", people.c_str(), friendships.c_str());
      std::fflush(out_);
      reportResult(writeCsvFiles(network_, people, friendships, step.number, files_));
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
      "       Write a GraphML file for network analysis tools.\n"
      "   -csv <prefix> <maxhops>\n"
      "       Write <prefix>.people.csv and <prefix>.friendships.csv.\n",
      out);
}

int runCommandLine(int argc, const char* const* argv, std::FILE* out, const CrawlSettings& settings, GatherWatch* watch,
                   FileSystem& fileSystem, const RunContext& context) {
  Interrupt& interrupt = settings.web->interrupt();
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    printUsage(out);
    printSettings(out);
    return kExitOk;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("quorvale " QUORVALE_VERSION "\n", out);
    return kExitOk;
  }
  if (argc < 2) {
    printUsage(out);
    return kExitOk;
  }
  const std::optional<std::vector<Step>> steps = checkCommandLine(argc, argv, context.siteGiven, settings.errors);
  if (!steps) {
    std::fflush(settings.errors);
    printUsage(out);
    return kExitUsage;
  }
  // Held until the run returns: every save, the checkpoint's last among
  // them, has ended by then.
  RunFiles files;
  if (!checkFiles(*steps, context, fileSystem, &files, settings.errors)) return kExitUsage;

  // The web archive of the run's crawls, when one is asked for and a
  // -gather runs.
  std::unique_ptr<CrawlArchive> archive;
  std::optional<ArchiveOrder> archiveOrder;  // puts the crawl's exchanges in the archive's order
  CrawlSettings crawlSettings = settings;
  const bool crawls = std::any_of(steps->begin(), steps->end(), [](const Step& step) { return step.option->crawls; });
  if (context.archivePrefix && crawls) {
    ArchiveSettings archiveSettings;
    archiveSettings.prefix = *context.archivePrefix;
    archiveSettings.maxFileBytes = static_cast<uint64_t>(context.archiveMaxMegabytes) << 20;
    archiveSettings.info = {"quorvale/" QUORVALE_VERSION, settings.web->settings().userAgent,
                            settings.robots == RobotsPolicy::kObey ? "classic" : "ignore",
                            std::vector<std::string>(argv, argv + argc)};
    archiveSettings.loginCookies = {kEmailCookie, kPasswordCookie};
    archive = std::make_unique<CrawlArchive>(fileSystem, std::move(archiveSettings), settings.errors);
    Status started = archive->start();
    if (!started.ok()) {
      std::fprintf(settings.errors, "quorvale: QUORVALE_WARC: %s\n", started.message().c_str());
      return kExitFailed;
    }
    archiveOrder.emplace([&archive](TransferBytes bytes) { archive->add(std::move(bytes)); });
    crawlSettings.archive = &*archiveOrder;
  }

  // A checkpoint journals a visit only once the archive holds its pages.
  if (watch != nullptr) watch->setArchive(archive.get());
  Run run(out, crawlSettings, interrupt, watch, fileSystem, !context.checkpointPath.empty());
  size_t next = 0;
  while (next < steps->size()) {
    // A Ctrl-C that no -gather took ends the run here, after the option it
    // came during (or before the first).
    if (interrupt.requested() && !run.crawlInterrupted()) break;
    if (!run.execute((*steps)[next++])) break;
  }
  std::fflush(out);
  if (interrupt.requested() && !run.crawlInterrupted()) {
    const bool left = next < steps->size();
    if (run.abandonedRead() != nullptr) {
      std::fprintf(settings.errors, "quorvale: reading '%s' interrupted; nothing of it was loaded%s\n",
                   run.abandonedRead(), left ? ", and the options after it were not run" : "");
    } else if (left) {
      std::fprintf(settings.errors, "quorvale: interrupted; the options from %s on were not run\n",
                   (*steps)[next].option->name);
    } else if (next > 0 && (*steps)[next - 1].option->saves) {
      std::fprintf(settings.errors,
                   "quorvale: interrupted during the last option, %s '%s', which was let finish first\n",
                   (*steps)[next - 1].option->name, (*steps)[next - 1].values[0]);
    }
  }

  if (watch != nullptr) watch->setArchive(nullptr);
  const bool archiveFailed = archive != nullptr && (!archive->close().ok() || archive->failed());
  if (interrupt.requested()) return kExitInterrupted;
  if (run.anyFailed() || archiveFailed || (watch != nullptr && watch->failed())) return kExitFailed;
  return kExitOk;
}
