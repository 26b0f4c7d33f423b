/*
 * Keeps a window of page lengths and predicts from its maximum.
 */
#include "web/page_budget.h"

#include <algorithm>

void PageBudget::notePage(size_t bytes) {
  recent_.push_back(bytes);
  if (recent_.size() > remembered_) recent_.pop_front();
  // Rescanned because the length dropped may have been the largest.
  likely_ = *std::max_element(recent_.begin(), recent_.end());
}

bool PageBudget::roomForOneMore(int underWay, size_t bound) const {
  return held_ + (static_cast<size_t>(underWay) + 1) * likely_ <= bound;
}
