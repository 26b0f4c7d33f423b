#ifndef QUORVALE_UTIL_STATUS_H_
#define QUORVALE_UTIL_STATUS_H_

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

// The outcome of an operation that can fail in an expected way: ok, or an
// error of some kind with one line that says what went wrong (no trailing
// line feed).
class [[nodiscard]] Status {
 public:
  // What kind of failure a status is; callers branch on it, never on the
  // message.
  enum class Code {
    kOk,
    kNotFound,         // the file or thing named does not exist
    kCorrupt,          // the input is there but malformed or cut short
    kIOError,          // the operating system refused or failed a call
    kCancelled,        // Ctrl-C ended the operation
    kInvalidArgument,  // a value given by the user or caller is not one the operation takes
  };

  static Status Ok() { return Status(); }
  static Status NotFound(std::string message) { return Status(Code::kNotFound, std::move(message)); }
  static Status Corrupt(std::string message) { return Status(Code::kCorrupt, std::move(message)); }
  static Status IOError(std::string message) { return Status(Code::kIOError, std::move(message)); }
  static Status Cancelled(std::string message) { return Status(Code::kCancelled, std::move(message)); }
  static Status InvalidArgument(std::string message) { return Status(Code::kInvalidArgument, std::move(message)); }
  // A failed system call: "message: " and the text of errno value error, of
  // the kind it is (ENOENT not found, ECANCELED cancelled, else I/O).
  static Status FromErrno(int error, const std::string& message) {
    const Code code = error == ENOENT ? Code::kNotFound : error == ECANCELED ? Code::kCancelled : Code::kIOError;
    return Status(code, message + ": " + std::strerror(error));
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  bool isNotFound() const { return code_ == Code::kNotFound; }
  bool isCorrupt() const { return code_ == Code::kCorrupt; }
  bool isIOError() const { return code_ == Code::kIOError; }
  bool isCancelled() const { return code_ == Code::kCancelled; }
  bool isInvalidArgument() const { return code_ == Code::kInvalidArgument; }
  const std::string& message() const { return message_; }

  // The same kind of failure with the message put after prefix.
  Status withPrefix(const std::string& prefix) const { return Status(code_, prefix + message_); }

 private:
  Status() = default;
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

#endif  // QUORVALE_UTIL_STATUS_H_
