#ifndef QUORVALE_WEB_REQUEST_QUEUE_H_
#define QUORVALE_WEB_REQUEST_QUEUE_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Where a waiting fetch stands in line for a connection.
struct QueuePlace {
  bool ahead = false;  // asked for before its page is known to be needed: after every other
  uint64_t turn = 0;   // the lower first
  uint64_t order = 0;  // the fetch's start order, first started first; no two waiting share it

  friend auto operator<=>(const QueuePlace&, const QueuePlace&) = default;
};

// The fetches that wait for a connection, in the order they get one.
//
// Fetches asked for ahead come after every other; the others, and those
// asked ahead among themselves, by turn and then by start order. The nodes
// of the items taken out are kept for the next ones, so that a queue that
// has held as many items before allocates nothing. Item is copied in and
// out: a pointer, or a number. Allocator serves the nodes.
template <typename Item, typename Allocator = std::allocator<std::pair<const QueuePlace, Item>>>
class RequestQueue {
  using Map = std::map<QueuePlace, Item, std::less<>, Allocator>;

 public:
  using const_iterator = typename Map::const_iterator;  // over (place, item), in line

  RequestQueue() = default;
  explicit RequestQueue(const Allocator& allocator) : waiting_(allocator) {}

  bool empty() const { return waiting_.empty(); }
  size_t size() const { return waiting_.size(); }
  const_iterator begin() const { return waiting_.begin(); }
  const_iterator end() const { return waiting_.end(); }

  // Puts item in line at place, which no item waiting holds.
  void enqueue(const QueuePlace& place, Item item) {
    if (spare_.empty()) {
      waiting_.emplace(place, std::move(item));
      return;
    }
    auto node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = place;
    node.mapped() = std::move(item);
    waiting_.insert(std::move(node));
  }

  // Takes the item at `at` out of line; the one after it.
  const_iterator takeOut(const_iterator at) {
    const auto next = std::next(at);
    spare_.push_back(waiting_.extract(at));
    return next;
  }
  // Takes the item at place out of line; whether one waited there.
  bool takeOut(const QueuePlace& place) {
    auto node = waiting_.extract(place);
    if (!node) return false;
    spare_.push_back(std::move(node));
    return true;
  }

  // The place of the fetch at place once its page is known to be needed:
  // that of a fetch of its turn not asked ahead. The item waiting at place,
  // if any, moves there.
  QueuePlace promote(const QueuePlace& place) {
    QueuePlace promoted = place;
    promoted.ahead = false;
    if (promoted == place) return promoted;
    if (auto node = waiting_.extract(place)) {
      node.key() = promoted;
      waiting_.insert(std::move(node));
    }
    return promoted;
  }

  // The waiting item whose due time, as dueAt(item) gives it, comes first;
  // of those due at the same time, the first in line. None when none waits.
  template <typename DueAt>
  std::optional<Item> firstDue(const DueAt& dueAt) const {
    using Due = std::invoke_result_t<const DueAt&, const Item&>;
    std::optional<Item> first;
    std::optional<Due> firstAt;
    for (const auto& [place, item] : waiting_) {
      Due at = dueAt(item);
      if (!firstAt || at < *firstAt) {
        first = item;
        firstAt = std::move(at);
      }
    }
    return first;
  }

  // Takes every item out of line.
  void clear() { waiting_.clear(); }

 private:
  Map waiting_;
  std::vector<typename Map::node_type> spare_;  // nodes of items taken out, for the next ones
};

#endif  // QUORVALE_WEB_REQUEST_QUEUE_H_
