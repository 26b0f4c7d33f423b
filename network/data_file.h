#ifndef QUORVALE_NETWORK_DATA_FILE_H_
#define QUORVALE_NETWORK_DATA_FILE_H_

#include <deque>
#include <string>

#include "network/file_system.h"
#include "network/person.h"
#include "util/status.h"

// The data file: a header line "N people", then six lines a person: "id I",
// "type T", the name, the location, the hop count and the friend line
// "F:  id id ...". FriendNetwork::readFile and writeFile are built on these.

// Saves the people in their order. The file is replaced atomically (see
// AtomicFile); on failure a previous file is left as it was.
Status writeDataFile(const std::deque<Person>& people, const std::string& path, FileSystem& fileSystem);

// Reads the person blocks that the file's header announces and appends them
// to *people; what follows them is not looked at. A file of nothing but
// white space holds no people. On failure *people is as it was and the
// message names the file, the line and what was expected there.
Status readDataFile(const std::string& path, FileSystem& fileSystem, std::deque<Person>* people);

#endif  // QUORVALE_NETWORK_DATA_FILE_H_
