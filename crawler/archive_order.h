#ifndef QUORVALE_CRAWLER_ARCHIVE_ORDER_H_
#define QUORVALE_CRAWLER_ARCHIVE_ORDER_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "web/transfer_record.h"

// Web archive: hands a run's exchanges on in the order the one-at-a-time
// crawl makes them, whatever the connections.
//
// The visits hand theirs over at their turns, in that order already. A
// robots.txt of another origin is read when a page is first sent there,
// which a crawl of several connections may come to ahead of that page's
// turn: its exchange waits, and goes on right after the first exchange
// whose answer redirects to its origin (where the one-at-a-time crawl
// reads it), or else right before the first exchange with a target on its
// origin. One that neither comes to in the run is not handed on: the
// one-at-a-time crawl never read it. Made once a run, before its first
// gather.
class ArchiveOrder {
 public:
  using Archive = std::function<void(TransferBytes bytes)>;

  explicit ArchiveOrder(Archive archive) : archive_(std::move(archive)) {}

  // An exchange a visit used, at its turn; or a robots.txt read before a
  // visit's turn, as the site's own is.
  void add(TransferBytes bytes);
  // The exchange of a reading of origin's robots.txt (as robotsOriginOf
  // names it) for a page sent there: it waits as above.
  void holdRobotsTxt(const std::string& origin, TransferBytes bytes);

 private:
  // Hands on the robots.txt exchanges of origin that wait.
  void release(const std::string& origin);

  Archive archive_;
  std::map<std::string, std::vector<TransferBytes>> waiting_;  // robots.txt exchanges, by origin
};

#endif  // QUORVALE_CRAWLER_ARCHIVE_ORDER_H_
