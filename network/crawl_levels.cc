#include "network/crawl_levels.h"

void CrawlLevels::add(int32_t hops, uint32_t position) {
  if (last_ == nullptr || hops != lastHops_) {
    last_ = &levels_[hops];
    lastHops_ = hops;
  }
  std::vector<Run>& runs = last_->runs;
  if (!runs.empty() && runs.back().end == position) {
    ++runs.back().end;
  } else {
    runs.push_back({position, position + 1});
  }
}

CrawlLevels::Cursor CrawlLevels::cursor(int32_t hops) const {
  auto level = levels_.find(hops);
  return {hops, level == levels_.end() ? 0 : level->second.cursor};
}
