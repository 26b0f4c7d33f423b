#include "web/request_pace.h"

#include <algorithm>

void RequestPace::setOriginGap(const std::string& origin, long ms) {
  origins_[origin].gapMs = ms;
  anyOriginGap_ = std::any_of(origins_.begin(), origins_.end(), [](const auto& each) { return each.second.gapMs > 0; });
}

long RequestPace::originGap(const std::string& origin) const {
  auto found = origins_.find(origin);
  return found == origins_.end() ? 0 : found->second.gapMs;
}

RequestPace::Clock::time_point RequestPace::earliest(const std::string& origin, long commonGapMs) const {
  Clock::time_point at;
  if (lastStart_ && commonGapMs > 0) at = *lastStart_ + std::chrono::milliseconds(commonGapMs);
  if (!anyOriginGap_) return at;
  auto found = origins_.find(origin);
  if (found == origins_.end() || found->second.gapMs <= 0 || !found->second.lastStart) return at;
  return std::max(at, *found->second.lastStart + std::chrono::milliseconds(found->second.gapMs));
}

void RequestPace::started(const std::string& origin, Clock::time_point at) {
  lastStart_ = at;
  origins_[origin].lastStart = at;
}
