/*
 * Names the numbered files of an archive, finds them in their folder, and repairs one that was
 * left open. A name is built by printing a number in five digits and read back by the same
 * pattern, with or without the open ending. The repair reads records from the start, notes the end
 * of the last one worth keeping, then cuts, syncs, closes and renames in that order. No state is
 * kept between calls; what lasts is on the disk.
 */
#include "archive/archive_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "archive/byte_source.h"
#include "archive/warc_reader.h"

namespace {

constexpr char kSuffix[] = ".warc.gz";
constexpr size_t kDigits = 5;

// The folder part of prefix with its '/' ("" when in the working folder),
// and the name part.
void splitPrefix(const std::string& prefix, std::string* folderPart, std::string* name) {
  const size_t slash = prefix.rfind('/');
  *folderPart = slash == std::string::npos ? "" : prefix.substr(0, slash + 1);
  *name = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
}

// The number that name holds as a file of the archive called base, or -1.
int numberOf(const std::string& name, const std::string& base, bool* open) {
  // The length is tested first, so that the index and the cuts below stay inside name. For the
  // base "c" the least is 7 characters: the base, '-' and five digits.
  if (name.size() < base.size() + 1 + kDigits || name.compare(0, base.size(), base) != 0 || name[base.size()] != '-')
    return -1;
  const std::string digits = name.substr(base.size() + 1, kDigits);
  // Five plain digits are at most 99999, so std::stoi below can neither throw nor overflow. For
  // "c-0003.warc.gz" the five characters are "0003.", and the '.' refuses it.
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  const std::string rest = name.substr(base.size() + 1 + kDigits);
  if (rest == kSuffix) {
    *open = false;
  } else if (rest == std::string(kSuffix) + kOpenSuffix) {
    *open = true;
  } else {
    return -1;
  }
  return std::stoi(digits);
}

// The folder that a prefix's folder part names.
std::string folderOf(const std::string& folderPart) {
  // "" gives ".", "/" stays "/", and "a/b/" gives "a/b".
  if (folderPart.empty()) return ".";
  return folderPart.size() == 1 ? folderPart : folderPart.substr(0, folderPart.size() - 1);
}

}  // namespace

Status checkArchivePrefix(FileSystem& fileSystem, const std::string& prefix) {
  if (prefix.empty()) return Status::InvalidArgument("the archive's prefix is empty");
  std::string folderPart, name;
  splitPrefix(prefix, &folderPart, &name);
  if (name.empty()) return Status::InvalidArgument("the archive's prefix '" + prefix + "' names a folder, not files");
  const std::string folder = folderOf(folderPart);
  const int fd = fileSystem.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    // The status made from errno lends only its message: a missing folder comes back as
    // InvalidArgument, not as the kind its errno would give.
    return Status::InvalidArgument(
        Status::FromErrno(error, "the folder '" + folder + "' of the archive's prefix '" + prefix + "'").message());
  }
  fileSystem.close(fd);
  return Status::Ok();
}

std::string archiveFileName(const std::string& prefix, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", number);
  return prefix + "-" + digits + kSuffix;
}

Status listArchiveFiles(FileSystem& fileSystem, const std::string& prefix, std::vector<ArchiveFile>* files) {
  std::string folderPart, base;
  splitPrefix(prefix, &folderPart, &base);
  const std::string folder = folderOf(folderPart);
  std::vector<std::string> names;
  if (fileSystem.listFolder(folder.c_str(), &names) != 0)
    return Status::FromErrno(errno, "cannot list the folder '" + folder + "' of the archive");
  // Cleared only once the listing has succeeded, so a failure leaves the caller's list as it was.
  files->clear();
  for (const std::string& name : names) {
    bool open = false;
    const int number = numberOf(name, base, &open);
    // The path keeps the prefix's own folder part, not folder: for the prefix "c" it is
    // "c-00002.warc.gz" without "./", as archiveFileName gives it.
    if (number >= 0) files->push_back({number, open, folderPart + name});
  }
  std::sort(files->begin(), files->end(), [](const ArchiveFile& a, const ArchiveFile& b) {
    return a.number != b.number ? a.number < b.number : !a.open && b.open;
  });
  return Status::Ok();
}

Status closeLeftover(FileSystem& fileSystem, const std::string& openPath, uint64_t* keptBytes) {
  const std::string closedPath = openPath.substr(0, openPath.size() - std::string(kOpenSuffix).size());
  const int fd = fileSystem.open(openPath.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return Status::FromErrno(errno, "cannot open the archive file '" + openPath + "' left open");
  uint64_t whole = 0;
  {
    FileBytes bytes(fd);
    WarcReader reader(bytes);
    WarcRecord record;
    // A request record counts once a record follows it (its response, in
    // the files written here), so that an exchange is kept whole or not at
    // all.
    while (reader.next(&record)) {
      // With records ending at 300 (warcinfo), 500 (request) and 900 (response) and a file broken
      // off at 800, whole stays at 300. A record without a type counts like one that is no
      // request.
      const std::string* type = record.field("WARC-Type");
      if (type == nullptr || *type != "request") whole = record.end;
    }
    // Damage is what a crash leaves, and is cut off; a failed read is not.
    if (!reader.status().ok() && !reader.status().isCorrupt()) {
      fileSystem.close(fd);
      return reader.status().withPrefix("cannot read the archive file '" + openPath + "' left open: ");
    }
  }
  if (keptBytes != nullptr) *keptBytes = whole;
  auto failed = [&](const char* what) {
    // Saved first, since closing may change errno.
    const int error = errno;
    fileSystem.close(fd);
    return Status::FromErrno(error, std::string("cannot ") + what + " the archive file '" + openPath + "' left open");
  };
  if (whole == 0) {
    fileSystem.close(fd);
    if (fileSystem.unlink(openPath.c_str()) != 0)
      return Status::FromErrno(errno, "cannot remove the archive file '" + openPath + "' left open");
    return Status::Ok();
  }
  // The order matters: the name without .open appears only after the cut file has been synced, so
  // a crash in between leaves a file that still ends in .open and can be repaired again.
  if (::ftruncate(fd, static_cast<off_t>(whole)) != 0) return failed("cut");
  if (fileSystem.fsync(fd) != 0) return failed("sync");
  if (fileSystem.close(fd) != 0)
    return Status::FromErrno(errno, "cannot close the archive file '" + openPath + "' left open");
  if (fileSystem.rename(openPath.c_str(), closedPath.c_str()) != 0)
    return Status::FromErrno(errno, "cannot rename the archive file '" + openPath + "' left open");
  return Status::Ok();
}
