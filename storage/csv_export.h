#ifndef QUORVALE_STORAGE_CSV_EXPORT_H_
#define QUORVALE_STORAGE_CSV_EXPORT_H_

#include <cstdint>
#include <string>

#include "network/friend_network.h"
#include "storage/file_system.h"
#include "util/status.h"

// Writes the people and the friendships of the GraphML export (see
// writeGraphmlFile), in the same order, as two CSV files for spreadsheets
// and data frames:
//  - peoplePath: the line "id,name,location,hops,suspended,visited", then a
//    line a person, suspended and visited (Person::profileRead) being
//    "true" or "false";
//  - friendshipsPath: the line "source,target", then a line a friendship,
//    the lower id first.
// Names and locations go up to their first zero byte and are cleaned as
// appendCleanText says. A field that holds a comma, a double quote, a
// carriage return or a line feed is quoted as RFC 4180 says, its double
// quotes doubled; every line ends in a line feed.
//
// Each file is replaced atomically (see AtomicFile), and neither is put in
// place before both are written out and synced: a failure up to then leaves
// both previous files as they were. Only when the friendships file cannot
// be renamed into place after the people file was does the people file end
// up new beside the old friendships file; the error says so.
Status writeCsvFiles(const FriendNetwork& network, const std::string& peoplePath, const std::string& friendshipsPath,
                     int32_t maxhops, FileSystem& fileSystem);

#endif  // QUORVALE_STORAGE_CSV_EXPORT_H_
