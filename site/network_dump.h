#ifndef QUORVALE_SITE_NETWORK_DUMP_H_
#define QUORVALE_SITE_NETWORK_DUMP_H_

#include <string>

#include "site/member_network.h"
#include "util/status.h"

// The served network as text, for tests that check a crawl against the truth.
// One line per member, in ascending id order, five fields separated by tabs:
//   id  suspended (0 or 1)  name  location  friend ids
// The friend ids are separated by single spaces, in listing order; the field
// is empty for a member without friends, as is the location when none is
// given. Every line ends in a line feed. A suspended member's name and
// location are the ones the site holds, though its pages do not show them.
std::string formatDump(const MemberNetwork& network);

// Writes formatDump's text to the file at path, replacing it.
Status writeDumpFile(const std::string& path, const MemberNetwork& network);

#endif  // QUORVALE_SITE_NETWORK_DUMP_H_
