#ifndef QUORVALE_SITE_FAULT_DICE_H_
#define QUORVALE_SITE_FAULT_DICE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// What goes wrong with one request, if anything.
enum class Fault { kNone, kServerError, kDroppedConnection };

// Decides which requests fail, at given rates. The outcome of the n-th
// request of a URL depends on the seed, the URL and n alone, so a crawl that
// asks for its pages one after another meets the same faults on every run,
// and asking again for a page that failed may succeed. Fixed, the outcome
// depends on the seed and the URL alone, the one of its first request in the
// other way: every request of a URL meets the same fault, however often and
// in whatever order the pages are asked for.
class FaultDice {
 public:
  // Each rate is a probability in [0, 1].
  FaultDice(uint64_t seed, double serverErrorRate, double dropRate, bool fixed = false);

  // The fault of this request for target (the path and query as requested).
  // Safe to call from several threads.
  Fault roll(std::string_view target);

 private:
  uint64_t seed_;
  double serverErrorRate_;
  double dropRate_;
  bool fixed_;
  std::mutex mutex_;
  std::unordered_map<std::string, uint64_t> requestsByTarget_;  // not kept when fixed
};

#endif  // QUORVALE_SITE_FAULT_DICE_H_
