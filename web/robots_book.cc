#include "web/robots_book.h"

#include <utility>

const RobotsBook::Entry* RobotsBook::fresh(const std::string& origin) const {
  auto found = entries_.find(origin);
  if (found == entries_.end() || now_() - found->second.readAt >= kRobotsTxtKeptFor) return nullptr;
  return &found->second;
}

const RobotsBook::Entry& RobotsBook::record(const std::string& origin, Status decided, RobotsGate gate) {
  Entry& entry = entries_[origin];
  entry.decided = std::move(decided);
  entry.gate = std::move(gate);
  entry.readAt = now_();
  return entry;
}
