#ifndef QUORVALE_WEB_ROBOTS_BOOK_H_
#define QUORVALE_WEB_ROBOTS_BOOK_H_

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "util/status.h"
#include "web/robots_txt.h"

// How long what a robots.txt said is kept before it is read again (RFC
// 9309, §2.4).
constexpr std::chrono::hours kRobotsTxtKeptFor{24};

// What the robots.txt of each origin that a run has read came to, and when
// it was read. One is made for a run; origins are as robotsOriginOf names
// them.
class RobotsBook {
 public:
  using Clock = std::chrono::steady_clock;
  // Reads the time; a test puts a fake in place.
  using Now = std::function<Clock::time_point()>;

  // What one origin's robots.txt came to.
  struct Entry {
    // Ok, or why no page of the origin may be fetched (it could not be read).
    Status decided = Status::Ok();
    RobotsGate gate;  // its rules, when decided is ok
    Clock::time_point readAt;
  };

  explicit RobotsBook(Now now = Clock::now) : now_(std::move(now)) {}
  void setClock(Now now) { now_ = std::move(now); }

  // The entry of origin, when its robots.txt was read less than
  // kRobotsTxtKeptFor ago; null when it was never read or is due again.
  const Entry* fresh(const std::string& origin) const;

  // Notes what origin's robots.txt came to just now.
  const Entry& record(const std::string& origin, Status decided, RobotsGate gate);

 private:
  Now now_;
  std::map<std::string, Entry> entries_;
};

#endif  // QUORVALE_WEB_ROBOTS_BOOK_H_
