#include "storage/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/atomic_file.h"
#include "storage/journal.h"

namespace {

// A pipe or a FIFO is read through a buffer of this size; a regular file is
// mapped a window of kDataFileWindowSize at a time, so that its pages are
// not copied and no more than a window of them is held at once.
constexpr size_t kReadBufferSize = size_t{1} << 20;
constexpr int kEnd = -1;  // what peek gives past the last byte

// The white space of the C locale.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space that does not end a line.
bool isBlank(int c) { return c != '\n' && isSpace(c); }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Eight bytes from at, the first byte in the lowest bits.
uint64_t loadEight(const char* at) {
  uint64_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
  return bytes;
}

// How many of the eight bytes, from the first, are digits.
int leadingDigits(uint64_t bytes) {
  constexpr uint64_t kHighNibbles = 0xf0f0f0f0f0f0f0f0u;
  constexpr uint64_t kThrees = 0x3030303030303030u;
  // A digit is 0x30 to 0x39: its high nibble is 3, and stays 3 when 6 is
  // added. A carry out of a byte comes only from a byte that is no digit,
  // so it cannot hide the first one that is not.
  const uint64_t notDigit =
      ((bytes & kHighNibbles) ^ kThrees) | (((bytes + 0x0606060606060606u) & kHighNibbles) ^ kThrees);
  return notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
}

// The value of eight digit bytes, the first byte the most significant.
uint32_t eightDigits(uint64_t bytes) {
  bytes = ((bytes & 0x0f0f0f0f0f0f0f0fu) * (10 * 256 + 1)) >> 8;
  bytes = ((bytes & 0x00ff00ff00ff00ffu) * (100 * 65536 + 1)) >> 16;
  return static_cast<uint32_t>(((bytes & 0x0000ffff0000ffffu) * (10000 * (uint64_t{1} << 32) + 1)) >> 32);
}

// The room after a number that parseShortNumber may look at.
constexpr size_t kShortNumberRoom = 32;

// The common case of a number, made quick: at most four blanks, then an
// optional minus sign and at most ten digits, taken eight digits at a time.
// Returns the byte after the digits, or null, with nothing read, for
// anything else and for a number outside 32 bits. The caller guarantees
// kShortNumberRoom bytes from at.
const char* parseShortNumber(const char* at, int32_t* value) {
  const char* const start = at;
  while (*at == ' ' && at - start < 4) ++at;
  const bool negative = *at == '-';
  if (negative) ++at;
  const uint64_t first = loadEight(at);
  const int digits = leadingDigits(first);
  if (digits == 0) return nullptr;
  uint64_t magnitude;
  if (digits < 8) {
    // The digits moved to the high bytes: the bytes below count as zeros.
    magnitude = eightDigits(first << (8 * (8 - digits)));
    at += digits;
  } else {
    magnitude = eightDigits(first);
    at += 8;
    const int more = leadingDigits(loadEight(at));
    if (more > 2) return nullptr;
    for (int i = 0; i < more; ++i) magnitude = magnitude * 10 + static_cast<uint64_t>(*at++ - '0');
    if (magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) return nullptr;
  }
  *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  return at;
}

// Parses the person blocks of one open data file, counting lines for the
// error messages. A regular file is mapped window by window; anything else
// is read through a buffer.
//
// Between fields it takes what scanf-style patterns of the format take: any
// run of white space, line ends included, wherever the format has a blank or
// a line feed, and before every number. The name is the exception: it is the
// whole line after the type line, whatever that holds (an empty line is an
// empty name), or the rest of the type line when something other than white
// space follows the type number there. A name or a location is every byte of
// its line but its line end: the line feed, and one carriage return before it.
class DataFileReader {
 public:
  DataFileReader(FileSystem& fileSystem, int fd, const std::string& path)
      : fileSystem_(fileSystem), fd_(fd), path_(path) {}
  ~DataFileReader() { releaseWindow(); }
  DataFileReader(const DataFileReader&) = delete;
  DataFileReader& operator=(const DataFileReader&) = delete;

  // Adds the blocks to the loader.
  Status read(FriendNetwork::Loader& loader) {
    struct stat info;
    if (fileSystem_.fstat(fd_, &info) != 0) return Status::FromErrno(errno, path_ + ": read failed");
    if (S_ISREG(info.st_mode)) {
      mapped_ = true;
      fileSize_ = static_cast<uint64_t>(info.st_size);
      // A file of a window or more is read faster than the kernel clears
      // the pages its people fill.
      if (fileSize_ >= kDataFileWindowSize) loader.fillAhead();
    } else {
      buffer_ = std::make_unique<char[]>(kReadBufferSize);
    }
    Status status = readPeople(loader);
    if (readError_ != 0) return Status::FromErrno(readError_, path_ + ": read failed");
    return status;
  }

 private:
  // How reading a number went.
  enum class Number { kRead, kMissing, kOutOfRange };

  int peek() {
    if (position_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(data_[position_]);
  }
  // Steps past the byte that peek gave.
  void advance() {
    if (data_[position_] == '\n') ++line_;
    ++position_;
  }
  void skipSpace();
  // Makes the next bytes of the file the ones at hand; false at its end.
  bool refill();
  bool readNextBuffer();
  bool mapNextWindow();
  void releaseWindow();

  bool readWord(std::string_view word);
  Number readNumber(int32_t* value);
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
  bool mapped_ = false;
  uint64_t fileSize_ = 0;         // of a mapped file
  uint64_t windowOffset_ = 0;     // of the next window to map
  const char* window_ = nullptr;  // the window mapped now, or null
  size_t windowSize_ = 0;
  std::unique_ptr<char[]> buffer_;  // for a file that is not mapped
  // The bytes at hand: data_[position_] to data_[end_ - 1].
  const char* data_ = nullptr;
  size_t position_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  int lastByte_ = kEnd;  // the last byte of the bytes before those at hand
  int readError_ = 0;    // errno of a failed read, or 0
  size_t line_ = 1;
  // The fields of the block being read, reused from block to block.
  std::string name_;
  std::string location_;
  std::vector<int32_t> friendIds_;
};

bool DataFileReader::refill() {
  if (end_ > 0) lastByte_ = static_cast<unsigned char>(data_[end_ - 1]);
  position_ = 0;
  end_ = 0;
  if (atEnd_) return false;
  if (mapped_ ? mapNextWindow() : readNextBuffer()) return true;
  atEnd_ = true;
  return false;
}

bool DataFileReader::readNextBuffer() {
  for (;;) {
    ssize_t got = fileSystem_.read(fd_, buffer_.get(), kReadBufferSize);
    if (got > 0) {
      data_ = buffer_.get();
      end_ = static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readError_ = errno;
    return false;
  }
}

bool DataFileReader::mapNextWindow() {
  releaseWindow();
  if (windowOffset_ >= fileSize_) return false;
  const size_t size = static_cast<size_t>(std::min<uint64_t>(kDataFileWindowSize, fileSize_ - windowOffset_));
  const char* window = fileSystem_.map(fd_, static_cast<off_t>(windowOffset_), size);
  if (window == nullptr) {
    readError_ = errno;
    return false;
  }
  window_ = window;
  windowSize_ = size;
  windowOffset_ += size;
  data_ = window;
  end_ = size;
  return true;
}

void DataFileReader::releaseWindow() {
  if (window_ == nullptr) return;
  fileSystem_.unmap(window_, windowSize_);
  window_ = nullptr;
  data_ = nullptr;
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
    const char* at = data_ + position_;
    const char* const end = data_ + end_;
    for (; at < end && isSpace(*at); ++at) {
      if (*at == '\n') ++line_;
    }
    position_ = at - data_;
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
    const char* at = data_ + position_;
    const char* const end = data_ + end_;
    for (; at < end && isDigit(*at); ++at) {
      if (magnitude <= kLimit) magnitude = magnitude * 10 + (*at - '0');
    }
    position_ = at - data_;
  } while (position_ == end_ && refill());
  if (magnitude > (negative ? kLimit : kLimit - 1)) return Number::kOutOfRange;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return Number::kRead;
}

Status DataFileReader::readField(int32_t* value, const char* what) {
  Number number = readNumber(value);
  return number == Number::kRead ? Status::Ok() : expected(what, number);
}

// The bytes up to the next line end, which is passed over: a line feed, and
// one carriage return before it. False when the file has no byte left.
bool DataFileReader::readLine(std::string* text) {
  if (peek() == kEnd) return false;
  text->clear();
  while (peek() != kEnd) {
    const char* start = data_ + position_;
    const void* lineFeed = std::memchr(start, '\n', end_ - position_);
    if (lineFeed != nullptr) {
      size_t length = static_cast<const char*>(lineFeed) - start;
      text->append(start, length);
      position_ += length + 1;
      ++line_;
      if (!text->empty() && text->back() == '\r') text->pop_back();
      break;
    }
    text->append(start, end_ - position_);
    position_ = end_;
  }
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
  for (int32_t i = 0; i < count;) {
    int32_t id = 0;
    // The quick run over the ids well inside the bytes at hand, which lie
    // on one line: parseShortNumber passes no line feed.
    if (end_ - position_ > kShortNumberRoom) {
      const char* at = data_ + position_;
      const char* const last = data_ + end_ - kShortNumberRoom;
      for (const char* after; i < count && at <= last && (after = parseShortNumber(at, &id)) != nullptr; at = after) {
        friendIds_.push_back(id);
        ++i;
      }
      position_ = static_cast<size_t>(at - data_);
      if (i == count) break;
    }
    Number number = readNumber(&id);
    if (number != Number::kRead) {
      return expected("friend id " + std::to_string(i + 1) + " of " + std::to_string(count), number);
    }
    friendIds_.push_back(id);
    ++i;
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
  // Every line the writer writes ends in a line feed: a file without one at
  // its end was cut short, perhaps inside a number that still reads.
  if (lastByte_ != '\n') return errorAtLine(line_, "the last line has no line feed: the file was cut short");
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
  return Status::Corrupt(path_ + ":" + std::to_string(line) + ": " + message + " (not a whole data file)");
}

// Writes the text, every byte of it, and its line end: a line feed, after a
// carriage return when the text ends in one, which the read takes for a part
// of the line end.
void appendLine(AtomicFile& file, std::string_view text) {
  file.append(text);
  if (!text.empty() && text.back() == '\r') file.append('\r');
  file.append('\n');
}

}  // namespace

Status writeDataFile(const FriendNetwork& network, const std::string& path, FileSystem& fileSystem) {
  AtomicFile file(fileSystem, path);
  if (Status s = file.open(); !s.ok()) return s;
  writePeople(network, file);
  if (Status s = file.commit(); !s.ok()) return s;
  const std::string replaced = file.replacedFile();
  if (replaced.empty()) return Status::Ok();
  if (Status s = removeJournals(fileSystem, replaced); !s.ok()) return s;
  return replaced == path ? Status::Ok() : removeJournals(fileSystem, path);
}

void writePeople(const FriendNetwork& network, AtomicFile& file) {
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
