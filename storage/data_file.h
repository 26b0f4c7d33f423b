#ifndef QUORVALE_STORAGE_DATA_FILE_H_
#define QUORVALE_STORAGE_DATA_FILE_H_

#include <string>

#include "network/friend_network.h"
#include "storage/file_system.h"
#include "util/status.h"

// The data file: a header line "N people", then six lines a person: "id I",
// "type T", the name, the location, the hop count and the friend line
// "F:  id id ...".

// Saves every person of the network in its order. The file is replaced
// atomically (see AtomicFile); on failure a previous file is left as it was.
Status writeDataFile(const FriendNetwork& network, const std::string& path, FileSystem& fileSystem);

// Reads a data file and adds its people to the network, then sets the crawl
// counters as FriendNetwork::Loader::commit gives them. The file holds the
// header and exactly the person blocks it announces, and nothing but white
// space after them. On failure the network is exactly as it was and the
// message names the file, the line and what was expected there.
Status readDataFile(FriendNetwork& network, const std::string& path, FileSystem& fileSystem);

#endif  // QUORVALE_STORAGE_DATA_FILE_H_
