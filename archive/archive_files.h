#ifndef QUORVALE_ARCHIVE_ARCHIVE_FILES_H_
#define QUORVALE_ARCHIVE_ARCHIVE_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "storage/file_system.h"
#include "util/status.h"

// The files of an archive named by a prefix: PREFIX-NNNNN.warc.gz, NNNNN a
// number of five digits, each named PREFIX-NNNNN.warc.gz.open while it is
// written.

inline constexpr int kMaxArchiveNumber = 99999;
inline constexpr char kOpenSuffix[] = ".open";

// Refuses, with InvalidArgument and one line naming it, a prefix that no
// archive file can be named by: an empty one, one that ends in '/', or one
// whose folder does not exist or is no folder.
Status checkArchivePrefix(FileSystem& fileSystem, const std::string& prefix);

// "PREFIX-NNNNN.warc.gz" for number, 0 to kMaxArchiveNumber.
std::string archiveFileName(const std::string& prefix, int number);

// A file of an archive found in its folder.
struct ArchiveFile {
  int number = 0;
  bool open = false;  // its name ends in .open: it is being written, or a run that wrote it ended without closing it
  std::string path;   // the prefix's folder part, then the file's name
};

// The files of prefix's archive in its folder, in the order of their
// numbers (a closed file before an open one of the same number).
Status listArchiveFiles(FileSystem& fileSystem, const std::string& prefix, std::vector<ArchiveFile>* files);

// Closes a file that a run left open (openPath ends in .open): cuts it to
// the end of the last gzip member that inflates whole and holds whole
// records, everything before it whole too (a request record at the end
// goes too, its response missing: exchanges stay whole),
// then renames it without .open, or removes it when nothing of it is
// whole. *keptBytes (if given) is the size it was cut to. The caller
// guarantees that no run writes the file.
Status closeLeftover(FileSystem& fileSystem, const std::string& openPath, uint64_t* keptBytes = nullptr);

#endif  // QUORVALE_ARCHIVE_ARCHIVE_FILES_H_
