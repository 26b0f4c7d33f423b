#include "crawler/progress_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <utility>

namespace {

constexpr double kRedrawSeconds = 0.1;
constexpr size_t kDefaultWidth = 80;

// "M:SS", or "H:MM:SS" from an hour on.
std::string clockTime(double seconds) {
  long total = seconds > 0 ? std::lround(seconds) : 0;
  char text[32];
  if (total < 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  }
  return text;
}

}  // namespace

std::string progressText(const GatherProgress& progress, size_t people, int32_t hop, double elapsedSeconds) {
  char text[256];
  std::string line = std::to_string(progress.visits) + (progress.visits == 1 ? " visit" : " visits");
  if (progress.limited) line += ", " + std::to_string(progress.left) + " left";
  std::snprintf(text, sizeof text, " | %zu %s | hop %d | %.1f pages/s | %lld failed, %lld retried | %s", people,
                people == 1 ? "person" : "people", hop,
                elapsedSeconds > 0 ? static_cast<double>(progress.pages) / elapsedSeconds : 0.0,
                static_cast<long long>(progress.failedRequests), static_cast<long long>(progress.retriedRequests),
                clockTime(elapsedSeconds).c_str());
  line += text;
  if (progress.limited && progress.visits > 0) {
    double perVisit = elapsedSeconds / static_cast<double>(progress.visits);
    line += ", " + clockTime(perVisit * progress.left) + " to go";
  }
  return line;
}

std::string waitText(std::string_view what, double secondsLeft) {
  const long seconds = secondsLeft > 0 ? static_cast<long>(std::ceil(secondsLeft)) : 0;
  return "waiting " + std::to_string(seconds) + " s: " + std::string(what);
}

ProgressLine::ProgressLine(std::FILE* terminal, SecondsClock clock)
    : terminal_(terminal), clock_(std::move(clock)), started_(clock_()) {
  cookie_io_functions_t calls = {};
  calls.write = &ProgressLine::writeError;
  errors_ = fopencookie(this, "w", calls);
  // Each message reaches the terminal whole, as stderr does it.
  std::setvbuf(errors_, nullptr, _IOLBF, 0);
}

ProgressLine::~ProgressLine() { std::fclose(errors_); }

bool ProgressLine::wanted(bool enabled, int errorsFd, int outputFd) {
  if (!enabled || isatty(errorsFd) != 1 || isatty(outputFd) == 1) return false;
  struct stat output = {};
  return fstat(outputFd, &output) == 0 && !S_ISFIFO(output.st_mode) && !S_ISSOCK(output.st_mode);
}

void ProgressLine::startGather() { started_ = clock_(); }

void ProgressLine::onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) {
  draw(network, progress);
}

void ProgressLine::onRequestFinished(const FriendNetwork& network, const GatherProgress& progress) {
  draw(network, progress);
}

void ProgressLine::onGatherEnd(const FriendNetwork&, const GatherProgress&) { clear(); }

void ProgressLine::onWaiting(const FriendNetwork& network, const GatherProgress& progress, std::string_view what,
                             double secondsLeft) {
  draw(network, progress, waitText(what, secondsLeft));
}

void ProgressLine::draw(const FriendNetwork& network, const GatherProgress& progress, const std::string& wait) {
  const double now = clock_();
  if (shown_ && !showsWait_ && now - lastDraw_ < kRedrawSeconds) return;
  std::string text = progressText(progress, network.people().size(), progress.hop, now - started_);
  if (!wait.empty()) text = wait + " | " + text;
  // A line that wrapped could not be drawn over in place.
  const size_t room = width() - 1;
  if (text.size() > room) text.resize(room);
  std::fprintf(terminal_, "\r%s\033[K", text.c_str());
  std::fflush(terminal_);
  lastDraw_ = now;
  shown_ = true;
  showsWait_ = !wait.empty();
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
  showsWait_ = false;
}

size_t ProgressLine::width() const {
  struct winsize size = {};
  if (ioctl(fileno(terminal_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return kDefaultWidth;
}

ssize_t ProgressLine::writeError(void* self, const char* data, size_t size) {
  auto* line = static_cast<ProgressLine*>(self);
  line->clear();
  size_t written = std::fwrite(data, 1, size, line->terminal_);
  std::fflush(line->terminal_);
  return static_cast<ssize_t>(written);
}
