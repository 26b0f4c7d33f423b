#ifndef QUORVALE_STORAGE_DATA_FILE_H_
#define QUORVALE_STORAGE_DATA_FILE_H_

#include <cstddef>
#include <string>

#include "network/friend_network.h"
#include "storage/atomic_file.h"
#include "storage/file_system.h"
#include "util/status.h"

// The data file: a header line "N people", then six lines a person: "id I",
// "type T", the name, the location, the hop count and the friend line
// "F:  id id ...".

// Saves every person of the network in its order, each name and location
// whole, zero bytes and carriage returns included: a text that ends in a
// carriage return gets one more before its line feed, so that it reads back
// whole. The file is replaced atomically (see AtomicFile); on failure a
// previous file is left as it was. Once the new file is in place, the
// journal that a checkpoint kept beside the old one is removed (see
// removeJournals), beside the name given and beside the file its links
// lead to: it extends a version that is gone.
Status writeDataFile(const FriendNetwork& network, const std::string& path, FileSystem& fileSystem);

// Adds the bytes of the network's data file, as writeDataFile saves it, to
// the file, which is open.
void writePeople(const FriendNetwork& network, AtomicFile& file);

// Reads a data file and adds its people to the network, then sets the crawl
// counters as FriendNetwork::Loader::commit gives them. The file holds the
// header and exactly the person blocks it announces, and nothing but white
// space after them, and ends in a line feed. A name or a location is every
// byte of its line but its line end, a line feed and one carriage return
// before it, so that a file whose lines end in a carriage return and a line
// feed reads as the same file with line feeds alone. On failure the network is exactly as
// it was and the message names the file, the line and what was expected
// there, and says that it is not a whole data file.
//
// A regular file is mapped through fileSystem a window at a time, which
// therefore gives way to an interrupt (see InterruptibleFileSystem) between
// windows; anything else, a pipe or a FIFO, is read. The caller guarantees
// that a regular file does not shrink while it is read.
Status readDataFile(FriendNetwork& network, const std::string& path, FileSystem& fileSystem);

// The size of the windows in which readDataFile maps a regular file.
inline constexpr size_t kDataFileWindowSize = size_t{1} << 24;

#endif  // QUORVALE_STORAGE_DATA_FILE_H_
