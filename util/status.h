#ifndef QUORVALE_UTIL_STATUS_H_
#define QUORVALE_UTIL_STATUS_H_

#include <string>
#include <utility>

// The outcome of an operation that can fail in an expected way: ok, or an
// error with one line that says what went wrong (no trailing line feed).
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

#endif  // QUORVALE_UTIL_STATUS_H_
