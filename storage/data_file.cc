#include "storage/data_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/atomic_file.h"

namespace {

constexpr size_t kReadBufferSize = size_t{1} << 20;
constexpr int kEnd = -1;  // what peek gives past the last byte

// The white space of the C locale.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space that does not end a line.
bool isBlank(int c) { return c != '\n' && isSpace(c); }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Drops what follows a zero byte, then every trailing carriage return.
void trimLine(std::string* text) {
  size_t zero = text->find('\0');
  if (zero != std::string::npos) text->resize(zero);
  while (!text->empty() && text->back() == '\r') text->pop_back();
}

// Parses the person blocks of one open data file, reading it through a large
// buffer and counting lines for the error messages.
//
// Between fields it takes what scanf-style patterns of the format take: any
// run of white space, line ends included, wherever the format has a blank or
// a line feed, and before every number. The name is the exception: it is the
// whole line after the type line, whatever that holds (an empty line is an
// empty name), or the rest of the type line when something other than white
// space follows the type number there.
class DataFileReader {
 public:
  DataFileReader(FileSystem& fileSystem, int fd, const std::string& path)
      : fileSystem_(fileSystem), fd_(fd), path_(path), buffer_(std::make_unique<char[]>(kReadBufferSize)) {}

  // Adds the blocks to the loader.
  Status read(FriendNetwork::Loader& loader) {
    Status status = readPeople(loader);
    if (readError_ != 0) return Status::FromErrno(readError_, path_ + ": read failed");
    return status;
  }

 private:
  // How reading a number went.
  enum class Number { kRead, kMissing, kOutOfRange };

  int peek() {
    if (position_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(buffer_[position_]);
  }
  // Steps past the byte that peek gave.
  void advance() {
    if (buffer_[position_] == '\n') ++line_;
    ++position_;
  }
  void skipSpace();
  bool refill();

  bool readWord(std::string_view word);
  Number readNumber(int32_t* value);
  bool readShortNumber(int32_t* value);
  Status readField(int32_t* value, const char* what);
  bool readLine(std::string* text);
  Status readBlock(FriendNetwork::Loader& loader);
  Status readPeople(FriendNetwork::Loader& loader);

  // An error at the current line: what was expected, and what stands there
  // instead when that says more.
  Status expected(const std::string& what, Number number = Number::kMissing);
  Status errorAtLine(size_t line, const std::string& message);

  FileSystem& fileSystem_;
  const int fd_;
  const std::string& path_;
  std::unique_ptr<char[]> buffer_;
  size_t position_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  int readError_ = 0;  // errno of a failed read, or 0
  size_t line_ = 1;
  // The fields of the block being read, reused from block to block.
  std::string name_;
  std::string location_;
  std::vector<int32_t> friendIds_;
};

bool DataFileReader::refill() {
  while (!atEnd_) {
    ssize_t got = fileSystem_.read(fd_, buffer_.get(), kReadBufferSize);
    if (got > 0) {
      position_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readError_ = errno;
    atEnd_ = true;
  }
  return false;
}

bool DataFileReader::readWord(std::string_view word) {
  for (char c : word) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    advance();
  }
  return true;
}

void DataFileReader::skipSpace() {
  do {
    const char* at = buffer_.get() + position_;
    const char* const end = buffer_.get() + end_;
    for (; at < end && isSpace(*at); ++at) {
      if (*at == '\n') ++line_;
    }
    position_ = at - buffer_.get();
  } while (position_ == end_ && refill());
}

// As "%d": white space, an optional sign and at least one digit.
DataFileReader::Number DataFileReader::readNumber(int32_t* value) {
  skipSpace();
  int c = peek();
  bool negative = c == '-';
  if (c == '-' || c == '+') {
    advance();
    c = peek();
  }
  if (!isDigit(c)) return Number::kMissing;
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  do {
    const char* at = buffer_.get() + position_;
    const char* const end = buffer_.get() + end_;
    for (; at < end && isDigit(*at); ++at) {
      if (magnitude <= kLimit) magnitude = magnitude * 10 + (*at - '0');
    }
    position_ = at - buffer_.get();
  } while (position_ == end_ && refill());
  if (magnitude > (negative ? kLimit : kLimit - 1)) return Number::kOutOfRange;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return Number::kRead;
}

// The common case of readNumber, made quick: blanks, then at most nine
// digits, with an optional minus sign, all well inside the buffer. False,
// with nothing read, for anything else.
bool DataFileReader::readShortNumber(int32_t* value) {
  if (end_ - position_ < 16) return false;
  const char* const start = buffer_.get() + position_;
  const char* at = start;
  while (*at == ' ' && at - start < 4) ++at;
  const bool negative = *at == '-';
  if (negative) ++at;
  const char* const digits = at;
  int32_t magnitude = 0;
  while (isDigit(*at) && at - digits < 9) magnitude = magnitude * 10 + (*at++ - '0');
  if (at == digits || isDigit(*at)) return false;
  *value = negative ? -magnitude : magnitude;
  position_ += at - start;
  return true;
}

Status DataFileReader::readField(int32_t* value, const char* what) {
  Number number = readNumber(value);
  return number == Number::kRead ? Status::Ok() : expected(what, number);
}

// The bytes up to the next line feed, which is passed over; false when the
// file has no byte left.
bool DataFileReader::readLine(std::string* text) {
  if (peek() == kEnd) return false;
  text->clear();
  while (peek() != kEnd) {
    const char* start = buffer_.get() + position_;
    const void* lineFeed = std::memchr(start, '\n', end_ - position_);
    if (lineFeed != nullptr) {
      size_t length = static_cast<const char*>(lineFeed) - start;
      text->append(start, length);
      position_ += length + 1;
      ++line_;
      break;
    }
    text->append(start, end_ - position_);
    position_ = end_;
  }
  trimLine(text);
  return true;
}

Status DataFileReader::readBlock(FriendNetwork::Loader& loader) {
  PersonFields person;
  skipSpace();
  if (!readWord("id")) return expected("\"id\"");
  if (Status s = readField(&person.id, "a member id after \"id\""); !s.ok()) return s;
  skipSpace();
  if (!readWord("type")) return expected("\"type\"");
  if (Status s = readField(&person.type, "an account type after \"type\""); !s.ok()) return s;

  while (isBlank(peek())) advance();
  if (peek() == '\n') advance();
  if (!readLine(&name_)) return expected("a name");
  if (!readLine(&location_)) return expected("a location");
  if (Status s = readField(&person.hops, "a hop count"); !s.ok()) return s;

  int32_t count = 0;
  if (Status s = readField(&count, "a friend count"); !s.ok()) return s;
  if (count < 0) return errorAtLine(line_, "negative friend count " + std::to_string(count));
  if (peek() != ':') return expected("':' after the friend count");
  advance();

  // Ids are taken as they arrive: the count alone reserves nothing.
  friendIds_.clear();
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    if (readShortNumber(&id)) {
      friendIds_.push_back(id);
      continue;
    }
    Number number = readNumber(&id);
    if (number != Number::kRead) {
      return expected("friend id " + std::to_string(i + 1) + " of " + std::to_string(count), number);
    }
    friendIds_.push_back(id);
  }
  person.name = name_;
  person.location = location_;
  person.friends = friendIds_;
  loader.add(person);
  return Status::Ok();
}

Status DataFileReader::readPeople(FriendNetwork::Loader& loader) {
  // A file with no header is no data file, even when it is empty: an empty
  // network is written as "0 people".
  const bool emptyFile = peek() == kEnd;
  skipSpace();
  if (peek() == kEnd) {
    return errorAtLine(
        1, std::string("expected the number of people, found ") + (emptyFile ? "an empty file" : "only white space"));
  }
  int32_t count = 0;
  if (Status s = readField(&count, "the number of people"); !s.ok()) return s;
  if (count < 0) return errorAtLine(line_, "negative number of people " + std::to_string(count));
  skipSpace();
  if (!readWord("people")) return expected("\"people\" after the number of people");
  for (int32_t i = 0; i < count; ++i) {
    if (Status s = readBlock(loader); !s.ok()) return s;
  }
  // More than the header announces means a damaged file: loading a part of
  // it would lose the rest at the next save.
  skipSpace();
  if (peek() != kEnd) {
    return errorAtLine(line_,
                       "expected the end of the file: the header announces " + std::to_string(count) + " people");
  }
  return Status::Ok();
}

Status DataFileReader::expected(const std::string& what, Number number) {
  std::string found;
  if (number == Number::kOutOfRange) {
    found = ", found a number out of range";
  } else if (peek() == kEnd) {
    found = ", found the end of the file";
  }
  return errorAtLine(line_, "expected " + what + found);
}

Status DataFileReader::errorAtLine(size_t line, const std::string& message) {
  return Status::Corrupt(path_ + ":" + std::to_string(line) + ": " + message);
}

// Writes the text up to its first zero byte, and a line feed.
void appendLine(AtomicFile& file, std::string_view text) {
  file.append(text.substr(0, text.find('\0')));
  file.append('\n');
}

}  // namespace

Status writeDataFile(const FriendNetwork& network, const std::string& path, FileSystem& fileSystem) {
  AtomicFile file(fileSystem, path);
  if (Status s = file.open(); !s.ok()) return s;
  file.appendNumber(static_cast<int32_t>(network.people().size()));
  file.append(" people\n");
  for (const Person& person : network.people()) {
    file.append("id ");
    file.appendNumber(person.id);
    file.append("\ntype ");
    file.appendNumber(person.type);
    file.append('\n');
    appendLine(file, network.name(person));
    appendLine(file, network.location(person));
    file.appendNumber(person.hops);
    file.append('\n');
    const auto& friends = network.friends(person);
    file.appendNumber(static_cast<int32_t>(friends.size()));
    file.append(": ");
    for (int32_t id : friends) {
      file.append(' ');
      file.appendNumber(id);
    }
    file.append('\n');
  }
  return file.commit();
}

Status readDataFile(FriendNetwork& network, const std::string& path, FileSystem& fileSystem) {
  int fd = fileSystem.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return Status::FromErrno(errno, path);
  FriendNetwork::Loader loader(network);
  Status status = DataFileReader(fileSystem, fd, path).read(loader);
  fileSystem.close(fd);
  if (status.ok()) loader.commit();
  return status;
}
