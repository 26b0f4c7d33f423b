#ifndef QUORVALE_SITE_MEMBER_NETWORK_H_
#define QUORVALE_SITE_MEMBER_NETWORK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One member of the served social network.
struct Member {
  int32_t id = 0;
  bool suspended = false;
  std::string name;              // never holds '<', '&', a tab, a line feed or a carriage return
  std::string location;          // the same, and no white space at either end
  std::vector<int32_t> friends;  // in listing order
};

// The whole network the site serves, read-only once built, so that any number
// of request threads may look members up at the same time.
class MemberNetwork {
 public:
  MemberNetwork() = default;
  // The caller guarantees unique ids and that every friend id is a member.
  // Members are kept in ascending id order.
  explicit MemberNetwork(std::vector<Member> members);

  // The member with this id, or nullptr.
  const Member* find(int32_t id) const;

  const std::vector<Member>& members() const { return members_; }
  size_t size() const { return members_.size(); }

 private:
  std::vector<Member> members_;
  std::unordered_map<int32_t, size_t> indexById_;
};

#endif  // QUORVALE_SITE_MEMBER_NETWORK_H_
