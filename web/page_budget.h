#ifndef QUORVALE_WEB_PAGE_BUDGET_H_
#define QUORVALE_WEB_PAGE_BUDGET_H_

#include <cstddef>
#include <deque>

// The page bytes held at once against their bound, and how large the next
// page is likely to be: the largest of the pages of late, so that one small
// page among large ones does not let more large ones start than the bound
// holds.
class PageBudget {
 public:
  // Remembers the lengths of the last `remembered` pages; at least 1.
  explicit PageBudget(size_t remembered) : remembered_(remembered) {}

  // Notes the length of a page: its Content-Length, or the page itself.
  void notePage(size_t bytes);
  // The largest of the pages remembered; 0 before any.
  size_t likelyPageBytes() const { return likely_; }

  // Counts bytes more as held, or gives back bytes taken before.
  void take(size_t bytes) { held_ += bytes; }
  void giveBack(size_t bytes) { held_ -= bytes; }
  size_t held() const { return held_; }

  // Whether one more answer may start beside underWay ones without the
  // bytes held passing bound, were each of them as large as the likely page.
  bool roomForOneMore(int underWay, size_t bound) const;
  // Whether an answer other than the earliest under way may take bytes
  // more: the others share what bound leaves beside one page of onePage
  // bytes, which the earliest may always grow to. onePage is at most bound.
  bool sharedRoomFor(size_t bytes, size_t bound, size_t onePage) const { return held_ + bytes <= bound - onePage; }

 private:
  size_t remembered_;
  std::deque<size_t> recent_;  // the lengths of the last pages, oldest first
  size_t likely_ = 0;          // the largest of recent_
  size_t held_ = 0;
};

#endif  // QUORVALE_WEB_PAGE_BUDGET_H_
