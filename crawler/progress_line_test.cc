#include "crawler/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "testing/memory_stream.h"

namespace {

GatherProgress progressOf(int64_t visits, int32_t left, bool limited, int64_t pages, int64_t failed = 0,
                          int64_t retried = 0) {
  GatherProgress progress;
  progress.visits = visits;
  progress.left = left;
  progress.limited = limited;
  progress.pages = pages;
  progress.failedRequests = failed;
  progress.retriedRequests = retried;
  return progress;
}

TEST(ProgressTextTest, ShowsTheCrawlsNumbers) {
  const struct {
    GatherProgress progress;
    size_t people;
    int32_t hop;
    double elapsed;
    std::string text;
  } cases[] = {
      {progressOf(0, 300, true, 0), 1, 0, 0,
       "0 visits, 300 left | 1 person | hop 0 | 0.0 pages/s | 0 failed, 0 retried | 0:00"},
      {progressOf(1, 299, true, 2), 9, 1, 0.5,
       "1 visit, 299 left | 9 people | hop 1 | 4.0 pages/s | 0 failed, 0 retried | 0:01, 2:30 to go"},
      {progressOf(100, 900, true, 250, 3, 2), 4312, 2, 200,
       "100 visits, 900 left | 4312 people | hop 2 | 1.2 pages/s | 3 failed, 2 retried | 3:20, 30:00 to go"},
      {progressOf(60, 5940, true, 120), 100, 1, 60,
       "60 visits, 5940 left | 100 people | hop 1 | 2.0 pages/s | 0 failed, 0 retried | 1:00, 1:39:00 to go"},
      {progressOf(5000, -5001, false, 10000), 80000, 4, 3 * 3600 + 61,
       "5000 visits | 80000 people | hop 4 | 0.9 pages/s | 0 failed, 0 retried | 3:01:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressText(c.progress, c.people, c.hop, c.elapsed), c.text);
  }
}

class ProgressLineTest : public testing::Test {
 protected:
  FriendNetwork network_;
  double now_ = 50;
  SecondsClock clock_ = [this] { return now_; };
  MemoryStream terminal_;
};

TEST_F(ProgressLineTest, RedrawsAtMostTenTimesASecondAndClearsAtTheEnd) {
  network_.start(1);
  ProgressLine line(terminal_.file(), clock_);
  line.startGather();
  // {seconds into the gather, drawn}
  const struct {
    double at;
    bool drawn;
  } events[] = {{0.01, true}, {0.05, false}, {0.10, false}, {0.11, true}, {0.2, false}, {0.3, true}};
  std::string expected;
  int64_t pages = 0;
  for (const auto& event : events) {
    now_ = 50 + event.at;
    GatherProgress progress = progressOf(0, 10, true, ++pages);
    line.onRequestFinished(network_, progress);
    // Cut to the 80 columns of a stream whose width is unknown.
    if (event.drawn) expected += "\r" + progressText(progress, 1, 0, event.at).substr(0, 79) + "\033[K";
    EXPECT_EQ(terminal_.text(), expected) << event.at;
  }
  line.onGatherEnd(network_, progressOf(1, 9, true, pages));
  EXPECT_EQ(terminal_.text(), expected + "\r\033[K");
}

TEST_F(ProgressLineTest, SaysWhatTheCrawlWaitsForAndCountsDown) {
  network_.start(1);
  ProgressLine line(terminal_.file(), clock_);
  line.startGather();
  const std::string retry = "retry of http://127.0.0.1:8080/user.jsp?id=5";
  // {seconds into the gather, the event, seconds of the wait left, drawn}
  enum Event { kRequest, kWait };
  const struct {
    double at;
    Event event;
    double left;
    bool drawn;
  } events[] = {
      {0.00, kRequest, 0, true},  // the 503 answer
      {0.02, kWait, 3.0, false},  // the wait begins within a tenth of a second of the last draw
      {1.02, kWait, 2.0, true},   {2.02, kWait, 1.0, true},
      {2.03, kRequest, 0, true},  // the retry's answer: drawn over the wait at once
      {2.04, kRequest, 0, false},
  };
  std::string expected;
  for (const auto& event : events) {
    now_ = 50 + event.at;
    const GatherProgress progress = progressOf(0, 10, true, 1, 0, 1);
    if (event.event == kWait) {
      line.onWaiting(network_, progress, retry, event.left);
    } else {
      line.onRequestFinished(network_, progress);
    }
    if (event.drawn) {
      std::string text = progressText(progress, 1, 0, event.at);
      if (event.event == kWait) text = waitText(retry, event.left) + " | " + text;
      expected += "\r" + text.substr(0, 79) + "\033[K";
    }
    EXPECT_EQ(terminal_.text(), expected) << event.at;
  }
  EXPECT_NE(expected.find("\rwaiting 2 s: retry of http://127.0.0.1:8080/user.jsp?id=5 | 0 visits, 10 left"),
            std::string::npos);
  EXPECT_NE(expected.find("\rwaiting 1 s: retry of "), std::string::npos);
}

TEST(WaitTextTest, RoundsTheSecondsUp) {
  EXPECT_EQ(waitText("the delay between requests", 0.2), "waiting 1 s: the delay between requests");
  EXPECT_EQ(waitText("retry of /x", 7.0), "waiting 7 s: retry of /x");
  EXPECT_EQ(waitText("retry of /x", 7.001), "waiting 8 s: retry of /x");
  EXPECT_EQ(waitText("retry of /x", -1), "waiting 0 s: retry of /x");
}

TEST_F(ProgressLineTest, LongLineIsCutToTheWidth) {
  network_.start(1);
  ProgressLine line(terminal_.file(), clock_);
  line.onVisitApplied(network_, progressOf(1, 1000000000, true, 1000000, 1000000, 1000000));
  const std::string text = terminal_.text();
  EXPECT_EQ(text.size(), std::string("\r\033[K").size() + 79) << "80 columns when the width is unknown";
}

TEST_F(ProgressLineTest, MessagesClearTheLineAndItComesBackAtOnce) {
  network_.start(1);
  ProgressLine line(terminal_.file(), clock_);
  line.startGather();
  line.onRequestFinished(network_, progressOf(0, 5, true, 1));
  const std::string drawn = terminal_.text();
  std::fprintf(line.errors(), "quorvale: skipped person %d\n", 7);
  EXPECT_EQ(terminal_.text(), drawn + "\r\033[Kquorvale: skipped person 7\n");
  std::fprintf(line.errors(), "quorvale: another\n");
  EXPECT_EQ(terminal_.text(), drawn + "\r\033[Kquorvale: skipped person 7\nquorvale: another\n") << "cleared once";
  line.onRequestFinished(network_, progressOf(0, 5, true, 2));  // within 0.1 s of the last draw
  EXPECT_NE(terminal_.text().rfind("\033[K"), terminal_.text().size() - 4) << "drawn again";
}

TEST(ProgressLineWantedTest, OnlyWithErrorsOnATerminalAndOutputNeitherThereNorInAPipe) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int file = open("/dev/null", O_WRONLY);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  std::string name = testing::TempDir() + "progress_line_test_XXXXXX";
  const int regular = mkstemp(name.data());
  ASSERT_GE(regular, 0);
  unlink(name.c_str());
  const struct {
    bool enabled;
    int errors, output;
    bool wanted;
  } cases[] = {
      {true, terminal, file, true},     {true, terminal, regular, true},     {false, terminal, file, false},
      {true, terminal, ends[1], false}, {true, terminal, sockets[0], false}, {true, terminal, terminal, false},
      {true, ends[1], file, false},     {true, file, terminal, false},       {true, terminal, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine::wanted(c.enabled, c.errors, c.output), c.wanted)
        << c.enabled << " " << c.errors << " " << c.output;
  }
  for (int fd : {master, terminal, ends[0], ends[1], file, sockets[0], sockets[1], regular}) close(fd);
}

}  // namespace
