/*
 * Takes exchanges from the caller's thread and writes them to numbered, compressed files on a
 * thread of its own. add puts each on a bounded queue, and run takes them off in order, with a
 * file opened when none is open and closed once it is large enough. mutex_ guards the queue, its
 * counts, the first failure and the list of closed files, while the open file's state belongs to
 * the writer's thread and needs no lock. start comes first, and close lets the queue drain before
 * the thread is joined.
 */
#include "archive/archive_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "archive/archive_files.h"
#include "archive/login_values.h"
#include "archive/warc_record.h"

namespace {

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ArchiveWriter::ArchiveWriter(FileSystem& fileSystem, ArchiveSettings settings, WallClock clock, RandomBits random)
    : fileSystem_(fileSystem),
      settings_(std::move(settings)),
      clock_(std::move(clock)),
      random_(std::move(random)),
      systemRandom_(std::random_device{}()),
      compressor_(settings_.compressionLevel) {
  if (!clock_) clock_ = [] { return std::time(nullptr); };
  if (!random_) random_ = [this] { return systemRandom_(); };
}

ArchiveWriter::~ArchiveWriter() {
  // A thread still joinable when destroyed would end the program, so it is joined through close;
  // the status has nowhere to go.
  if (started_ && !closed_) (void)close();
}

Status ArchiveWriter::start() {
  std::vector<ArchiveFile> files;
  Status listed = listArchiveFiles(fileSystem_, settings_.prefix, &files);
  if (!listed.ok()) return listed;
  for (const ArchiveFile& file : files) {
    // The list is sorted, so the last file decides: numbers 2 and 10 give 11. The number of a
    // leftover that is removed below is passed over too.
    nextNumber_ = file.number + 1;
    if (!file.open) continue;
    Status closed = closeLeftover(fileSystem_, file.path);
    if (!closed.ok()) return closed;
  }
  if (nextNumber_ > kMaxArchiveNumber)
    return Status::InvalidArgument("the archive '" + settings_.prefix + "' has no file number left: " +
                                   archiveFileName(settings_.prefix, kMaxArchiveNumber) + " exists");
  started_ = true;
  thread_ = std::thread([this] { run(); });
  return Status::Ok();
}

Status ArchiveWriter::add(ArchivedExchange exchange) {
  const size_t bytes = exchange.request.size() + exchange.responseHead.size() + exchange.responseBody.size();
  const std::time_t time = clock_();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_ || closing_) return Status::InvalidArgument("the archive is not open");
  // With queueBytes 100 and 70 queued, 30 more fit and 31 wait; 500 wait for an empty queue and
  // then go in alone. A failure ends the wait too.
  progress_.wait(lock,
                 [&] { return !failure_.ok() || queuedBytes_ == 0 || queuedBytes_ + bytes <= settings_.queueBytes; });
  if (!failure_.ok()) return failure_;
  queue_.push_back({std::move(exchange), time, bytes});
  queuedBytes_ += bytes;
  ++handedOver_;
  work_.notify_one();
  return Status::Ok();
}

Status ArchiveWriter::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = handedOver_;
  // Dropped exchanges are counted in written_ as well, so this ends even after a failure.
  progress_.wait(lock, [&] { return written_ >= target; });
  return failure_;
}

Status ArchiveWriter::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || closed_) return failure_;
    closing_ = true;
  }
  work_.notify_one();
  // Joined without the lock, which the thread needs to empty the queue and to record closed files.
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  return failure_;
}

std::vector<std::string> ArchiveWriter::closedFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closedFiles_;
}

void ArchiveWriter::run() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) break;  // closing, and all written
    // The exchange stays queued, and counted, until it is written: the
    // bound holds the one being written too. Adding to the queue leaves it
    // where it is.
    const Queued& queued = queue_.front();
    lock.unlock();
    if (!failed_) write(queued);
    lock.lock();
    // queued refers to the front of the queue, so its size is used before pop_front destroys it.
    queuedBytes_ -= queued.bytes;
    queue_.pop_front();
    ++written_;
    progress_.notify_all();
  }
  // The lock went out of scope with the loop; closeFile takes mutex_ itself.
  if (fd_ >= 0) closeFile();
}

std::string ArchiveWriter::newRecordId() {
  // Drawn in a statement of its own: the order in which arguments are evaluated is not fixed, and
  // a seeded random could otherwise give different ids.
  const uint64_t high = random_();
  return warcRecordId(high, random_());
}

void ArchiveWriter::write(const Queued& queued) {
  if (fd_ < 0 && !openFile(queued.time)) return;
  const ArchivedExchange& exchange = queued.exchange;
  ExchangeFields fields;
  fields.requestId = newRecordId();
  fields.responseId = newRecordId();
  fields.warcinfoId = warcinfoId_;
  fields.date = warcDate(queued.time);
  fields.targetUri = exchange.targetUri;
  fields.ipAddress = exchange.ipAddress;
  // The digests are those of the request as stored, its login values left out.
  const std::string request = maskLoginCookies(exchange.request, settings_.loginCookies);
  // Both records go into one buffer before either is written, so a compression failure leaves no
  // half exchange in the file. Cleared here because openFile uses the buffer too.
  output_.clear();
  Status compressed = compressor_.appendMember({requestHeader(fields, request), request, kWarcRecordEnd}, &output_);
  if (compressed.ok()) {
    compressed = compressor_.appendMember(
        {responseHeader(fields, exchange.responseHead, exchange.responseBody, exchange.truncated),
         exchange.responseHead, exchange.responseBody, kWarcRecordEnd},
        &output_);
  }
  if (!compressed.ok()) {
    recordFailure(compressed);
    abandonFile();
    return;
  }
  if (!writeAll(output_)) return;
  // With a limit of 1000, a file at 990 takes an exchange of 50 whole, closes at 1040, and the
  // next exchange opens another.
  if (fileBytes_ >= settings_.maxFileBytes) closeFile();
}

bool ArchiveWriter::openFile(std::time_t time) {
  for (;; ++nextNumber_) {
    if (nextNumber_ > kMaxArchiveNumber) {
      recordFailure(Status::IOError("the archive '" + settings_.prefix + "' has no file number left"));
      return false;
    }
    openPath_ = archiveFileName(settings_.prefix, nextNumber_) + kOpenSuffix;
    fd_ = fileSystem_.open(openPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ >= 0) break;
    // A file of that number made since the start: the next number is free.
    if (errno == EEXIST) continue;
    recordFailure(Status::FromErrno(errno, "cannot make the archive file '" + openPath_ + "'"));
    return false;
  }
  ++nextNumber_;
  // Zero until the warcinfo record is written whole, so a failure before that makes abandonFile
  // remove the file.
  fileBytes_ = 0;
  warcinfoId_ = newRecordId();
  const std::string block = warcinfoBlock(settings_.info);
  const std::string closedName = nameOf(openPath_.substr(0, openPath_.size() - std::string(kOpenSuffix).size()));
  output_.clear();
  Status compressed = compressor_.appendMember(
      {warcinfoHeader(warcinfoId_, warcDate(time), closedName, block), block, kWarcRecordEnd}, &output_);
  if (!compressed.ok()) {
    recordFailure(compressed);
    abandonFile();
    return false;
  }
  return writeAll(output_);
}

bool ArchiveWriter::writeAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = fileSystem_.write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes makes no progress and sets no errno, so it ends the loop and counts as
    // EIO.
    if (wrote <= 0) {
      recordFailure(Status::FromErrno(wrote < 0 ? errno : EIO, "cannot write the archive file '" + openPath_ + "'"));
      abandonFile();
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  // Raised only after all bytes are out: at 900, an exchange of 200 that fails after 120 leaves
  // the count at 900, and abandonFile cuts there.
  fileBytes_ += bytes.size();
  return true;
}

void ArchiveWriter::closeFile() {
  const std::string closedPath = openPath_.substr(0, openPath_.size() - std::string(kOpenSuffix).size());
  const int fd = fd_;
  // Cleared before the steps that can fail, so that no later call uses or closes this descriptor
  // again through fd_.
  fd_ = -1;
  if (fileSystem_.fsync(fd) != 0) {
    recordFailure(Status::FromErrno(errno, "cannot sync the archive file '" + openPath_ + "'"));
    fileSystem_.close(fd);
    return;
  }
  if (fileSystem_.close(fd) != 0) {
    recordFailure(Status::FromErrno(errno, "cannot close the archive file '" + openPath_ + "'"));
    return;
  }
  if (fileSystem_.rename(openPath_.c_str(), closedPath.c_str()) != 0) {
    recordFailure(Status::FromErrno(errno, "cannot rename the archive file '" + openPath_ + "'"));
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  closedFiles_.push_back(closedPath);
}

void ArchiveWriter::abandonFile() {
  failed_ = true;
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // The file is whole up to its last exchange written; when the cut fails,
  // it stays .open for the next run's clean-up.
  const bool cut = ::ftruncate(fd, static_cast<off_t>(fileBytes_)) == 0;
  fileSystem_.close(fd);
  if (!cut) return;
  if (fileBytes_ == 0) {
    fileSystem_.unlink(openPath_.c_str());
    return;
  }
  const std::string closedPath = openPath_.substr(0, openPath_.size() - std::string(kOpenSuffix).size());
  // A failure here is not recorded: the one that led here already is, and the file keeps its .open
  // name.
  if (fileSystem_.rename(openPath_.c_str(), closedPath.c_str()) != 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  closedFiles_.push_back(closedPath);
}

void ArchiveWriter::recordFailure(Status failure) {
  failed_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first failure is kept, and the wake-up below frees a caller waiting for room. Callers
  // must not hold mutex_, which is locked here.
  if (failure_.ok()) failure_ = std::move(failure);
  progress_.notify_all();
}
