#ifndef QUORVALE_SITE_EDGE_LIST_H_
#define QUORVALE_SITE_EDGE_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "site/member_network.h"
#include "util/status.h"

// One line of an edge list: a friendship between two member ids.
struct Edge {
  int32_t a = 0;
  int32_t b = 0;
};

// Reads an edge list: one friendship "a b" a line, the two ids signed 32-bit
// decimal numbers separated by spaces or tabs. Text from '#' to the end of
// its line is a comment; blank lines and a carriage return before the line
// feed are allowed. A line that is not of this form is an error that names
// its line number; then *edges holds the lines before it.
Status parseEdgeList(std::string_view text, std::vector<Edge>* edges);

// The network with every id of the edges as a member. A friendship counts
// once however often and in whichever order its line repeats; a line that
// names the same id twice adds the member but no friendship. Each listing
// keeps the order in which the friendships first appear. Names, locations
// and suspended accounts are made up from the ids and the seed.
MemberNetwork networkFromEdges(const std::vector<Edge>& edges, uint64_t seed, double suspendedShare);

// Reads and parses the file at path; errors start with the path.
Status readEdgeListFile(const std::string& path, std::vector<Edge>* edges);

#endif  // QUORVALE_SITE_EDGE_LIST_H_
