#ifndef QUORVALE_STORAGE_GRAPHML_EXPORT_H_
#define QUORVALE_STORAGE_GRAPHML_EXPORT_H_

#include <cstdint>
#include <string>

#include "network/friend_network.h"
#include "storage/file_system.h"
#include "util/status.h"

// Writes the network as an undirected GraphML graph, the XML format that
// network analysis tools read: one node for every id whose person (the one
// findPerson yields) lies within maxhops, in the order of people(), with the
// attributes member (the id), label and name (both the name), location,
// hops, suspended and visited (Person::profileRead); then one edge for every
// friendship that the DOT export draws, in the same order and with the lower
// id as its source. Names and locations go up to their first zero byte, and
// are written so that every XML parser accepts the file (see appendXmlText).
// The file is replaced atomically (see AtomicFile); on failure a previous
// file is left as it was.
Status writeGraphmlFile(const FriendNetwork& network, const std::string& path, int32_t maxhops, FileSystem& fileSystem);

#endif  // QUORVALE_STORAGE_GRAPHML_EXPORT_H_
