#ifndef QUORVALE_DRIVER_RUN_FILES_H_
#define QUORVALE_DRIVER_RUN_FILES_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "storage/file_lock.h"
#include "util/status.h"

// How a run will write one of its outputs.
struct OutputPlace {
  std::string what;  // the option or setting that names it
  // Where the save puts it (see resolveTarget); empty for a file written in
  // place (a device, a FIFO), which no other run's save can tear.
  std::string target;
};

// Checks, before anything runs, that an output named path can be saved:
// the name is not empty, and unless it names a device or a FIFO that is
// written in place, its folder exists and can be written. what names the
// output for the message ("-write", "QUORVALE_CHECKPOINT").
Status checkOutput(const char* what, const std::string& path, OutputPlace* place);

// Whether the file at path holds something that a save over it would throw
// away: anything but nothing or a network of no one.
bool holdsData(const std::string& path);

// Whether two paths name the same file, now or once saved.
bool sameFile(const std::string& a, const std::string& b);

// The files that a run writes, claimed for its whole length so that no
// other run writes them at the same time (see FileLock).
class RunFiles {
 public:
  // Claims the output, once however often it is named. Fails with
  // InvalidArgument and a message naming the file and the process that
  // holds it when another run does.
  Status claim(const OutputPlace& place);

 private:
  std::vector<std::string> targets_;
  std::vector<FileLock> locks_;
};

#endif  // QUORVALE_DRIVER_RUN_FILES_H_
