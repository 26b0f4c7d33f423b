#ifndef QUORVALE_STORAGE_NEATO_EXPORT_H_
#define QUORVALE_STORAGE_NEATO_EXPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "network/friend_network.h"
#include "storage/file_system.h"
#include "util/status.h"

// Writes the friendships between known people who are both within maxhops
// as an undirected DOT graph for Graphviz's neato, one edge line per
// friendship in the order in which the friend lists first name it; the
// start person's edges get a longer preferred length. Once the file is open
// it prints its two progress texts on console. The file is replaced
// atomically (see AtomicFile); on failure a previous file is left as it was.
Status writeNeatoFile(const FriendNetwork& network, const std::string& path, int32_t maxhops, std::FILE* console,
                      FileSystem& fileSystem);

#endif  // QUORVALE_STORAGE_NEATO_EXPORT_H_
