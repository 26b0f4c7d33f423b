#ifndef QUORVALE_CRAWLER_PROGRESS_LINE_H_
#define QUORVALE_CRAWLER_PROGRESS_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "crawler/gather_observer.h"
#include "crawler/seconds_clock.h"

// The status line's text: visits made (and, under a limit, left), people
// known, the current hop level, pages a second, failed and retried requests,
// the time elapsed and, under a limit, the time still to go.
std::string progressText(const GatherProgress& progress, size_t people, int32_t hop, double elapsedSeconds);

// What the status line puts in front while the crawl waits: the whole
// seconds left, rounded up, and what for.
std::string waitText(std::string_view what, double secondsLeft);

// A live status line of a gather, drawn in place on a terminal at most ten
// times a second and cleared when the gather returns. While the crawl waits
// it says what for, and counts down as the waits are reported.
class ProgressLine : public GatherObserver {
 public:
  // terminal is where the line is drawn; it stays open while this lives.
  explicit ProgressLine(std::FILE* terminal, SecondsClock clock = steadySeconds);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether a run draws the line: only when it is enabled, its errors go to
  // a terminal, and its output goes neither to a terminal (there, the
  // crawl's lines say enough) nor to a pipe or socket, whose reader (such as
  // `tee`) may well show it on the same terminal, where the two would mix.
  static bool wanted(bool enabled, int errorsFd, int outputFd);

  // Called before each gather: the time elapsed runs from here.
  void startGather();

  void onVisitApplied(const FriendNetwork& network, const GatherProgress& progress) override;
  void onRequestFinished(const FriendNetwork& network, const GatherProgress& progress) override;
  void onGatherEnd(const FriendNetwork& network, const GatherProgress& progress) override;
  void onWaiting(const FriendNetwork& network, const GatherProgress& progress, std::string_view what,
                 double secondsLeft) override;

  // A stream for the run's diagnostics that writes to the terminal after
  // clearing the line, so that a message never lands behind it; the line
  // comes back with the next event.
  std::FILE* errors() { return errors_; }

 private:
  static ssize_t writeError(void* self, const char* data, size_t size);
  // Draws the line unless it was drawn less than a tenth of a second ago;
  // a line that shows a wait is always drawn over.
  void draw(const FriendNetwork& network, const GatherProgress& progress, const std::string& wait = "");
  void clear();
  size_t width() const;

  std::FILE* terminal_;
  SecondsClock clock_;
  std::FILE* errors_;
  double started_;
  double lastDraw_ = 0;
  bool shown_ = false;
  bool showsWait_ = false;
};

#endif  // QUORVALE_CRAWLER_PROGRESS_LINE_H_
