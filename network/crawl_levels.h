#ifndef QUORVALE_NETWORK_CRAWL_LEVELS_H_
#define QUORVALE_NETWORK_CRAWL_LEVELS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The positions of the people of each hop level, in discovery order, and how
// far the crawl has got in each level. A level keeps its positions as runs
// of consecutive ones: a crawl adds each level's people one after another,
// so a level is one run or a few, whatever its size.
//
// The caller adds every position once, in increasing order over all levels,
// and guarantees that a position that stops waiting (is processed) never
// waits again. Waiting is a callable that tells whether the person at a
// position still waits to be visited.
class CrawlLevels {
 public:
  // A place in the crawl order: a hop level and a position in discovery
  // order, among the people of that level at or after it.
  struct Cursor {
    int32_t hops = 0;
    size_t index = 0;
  };

  static constexpr size_t kNone = static_cast<size_t>(-1);

  void add(int32_t hops, uint32_t position);

  // The first waiting position of the lowest level from *currentHop up to
  // hopCount - 1, with *currentHop set to its level; kNone when there is
  // none, with *currentHop set to hopCount. Everything before the position
  // found is taken for processed for good: its level's scan starts there
  // next time.
  template <typename Waiting>
  size_t next(int32_t* currentHop, int32_t hopCount, Waiting waiting);

  // Where next stands in the level: its next answer there is at or after
  // this place.
  Cursor cursor(int32_t hops) const;

  // The first waiting position at or after *cursor, at a level of at most
  // maxHops and below hopCount, with *cursor moved just past it; kNone when
  // there is none, with *cursor moved to the end of its own level.
  template <typename Waiting>
  size_t lookAhead(Cursor* cursor, int32_t maxHops, int32_t hopCount, Waiting waiting) const;

 private:
  // Positions start to end - 1.
  struct Run {
    uint32_t start;
    uint32_t end;
  };
  // One level: its runs in order, and where next has got to.
  struct Level {
    std::vector<Run> runs;
    size_t run = 0;       // the run that holds the cursor
    uint32_t cursor = 0;  // the level's people before it are processed
  };

  // The first waiting position from `from` on among the runs from `run` on;
  // *run ends at the run that holds it, or at the last run.
  template <typename Waiting>
  static size_t scan(const std::vector<Run>& runs, size_t* run, size_t from, Waiting& waiting);

  std::map<int32_t, Level> levels_;  // by hops
  Level* last_ = nullptr;            // the level added to last
  int32_t lastHops_ = 0;
};

template <typename Waiting>
size_t CrawlLevels::scan(const std::vector<Run>& runs, size_t* run, size_t from, Waiting& waiting) {
  for (;; ++*run) {
    const Run& span = runs[*run];
    for (size_t position = std::max<size_t>(from, span.start); position < span.end; ++position) {
      if (waiting(position)) return position;
    }
    if (*run + 1 == runs.size()) return kNone;
  }
}

// Levels below currentHop are never looked at, and within a level everybody
// before the cursor is processed for good, so the cursor only moves forward
// and a whole crawl walks each level once.
template <typename Waiting>
size_t CrawlLevels::next(int32_t* currentHop, int32_t hopCount, Waiting waiting) {
  if (*currentHop >= hopCount) return kNone;
  for (auto level = levels_.lower_bound(*currentHop); level != levels_.end() && level->first < hopCount; ++level) {
    Level& walk = level->second;
    const size_t found = scan(walk.runs, &walk.run, walk.cursor, waiting);
    if (found != kNone) {
      walk.cursor = static_cast<uint32_t>(found);
      *currentHop = level->first;
      return found;
    }
    walk.cursor = walk.runs.back().end;
  }
  *currentHop = hopCount;
  return kNone;
}

template <typename Waiting>
size_t CrawlLevels::lookAhead(Cursor* cursor, int32_t maxHops, int32_t hopCount, Waiting waiting) const {
  for (auto level = levels_.lower_bound(cursor->hops);
       level != levels_.end() && level->first <= maxHops && level->first < hopCount; ++level) {
    const std::vector<Run>& runs = level->second.runs;
    const bool own = level->first == cursor->hops;
    const size_t from = own ? cursor->index : 0;
    // The first run that ends after from, or the last.
    size_t run = static_cast<size_t>(
        std::upper_bound(runs.begin(), runs.end() - 1, from, [](size_t at, const Run& r) { return at < r.end; }) -
        runs.begin());
    const size_t found = scan(runs, &run, from, waiting);
    if (found != kNone) {
      *cursor = {level->first, found + 1};
      return found;
    }
    // Only the cursor's own level may still grow behind its end.
    if (own) cursor->index = std::max<size_t>(from, runs.back().end);
  }
  return kNone;
}

#endif  // QUORVALE_NETWORK_CRAWL_LEVELS_H_
