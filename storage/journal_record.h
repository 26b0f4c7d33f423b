#ifndef QUORVALE_STORAGE_JOURNAL_RECORD_H_
#define QUORVALE_STORAGE_JOURNAL_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "network/friend_network.h"

// The format of a checkpoint's journal: the visits applied since its data
// file was written, beside that file, so that a checkpoint writes only what
// changed.
//
// A journal starts with one line that names the version of the data file it
// extends, by its size in bytes and a 64-bit hash of its bytes:
//   "quorvale journal 2 <size> <16 hex digits>\n"
// Each record after it is one applied visit: a head of kRecordHeadSize
// bytes, then the payload, every number little endian. The head holds the
// record's number (8 bytes, 1 for the journal's first record and one more
// for each after it), the length n of the payload (4 bytes), a hash of the
// payload (8 bytes) and the low 4 bytes of a hash of those 20 bytes, the
// head's check. The payload holds the position of the person visited
// (counted from the file's first person, 8 bytes), 1 byte of flags (1:
// suspended), the name and the location (each a 4-byte length and the
// bytes) and the friend list (a 4-byte count and 4 bytes an id), all as the
// visit left them.
//
// So a record is whole, in its place, or damaged: a journal that ends
// inside its last record (a crash during the append) is told from one whose
// length, number or bytes were changed, or whose records were removed,
// repeated or swapped.

// What ties a journal to its data file: the file's size and the hash of its bytes.
struct FileTie {
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const FileTie&) const = default;
};

// Hashes a stream of bytes 8 at a time, the same however the bytes are cut
// into calls.
class StreamHash {
 public:
  void add(const char* data, size_t size);
  uint64_t value() const;

 private:
  void mix(uint64_t word) { hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ULL, hash_ ^= hash_ >> 31; }

  uint64_t hash_ = 0x243f6a8885a308d3ULL;
  uint64_t partial_ = 0;  // the bytes of a word not yet whole
  size_t partialBytes_ = 0;
  uint64_t total_ = 0;
};

// The first line of a journal of the file with this tie.
std::string journalHeader(const FileTie& tie);

// Whether the first bytes of a journal are those of the earlier format,
// whose records carried neither a number nor a check of their head.
bool isFirstFormat(std::string_view start);

// Appends the payload of the record of a visit just applied to person, who
// stands at this position of the network (counted from the data file's
// first person).
void appendVisit(const FriendNetwork& network, const Person& person, uint64_t position, std::string* out);

// Where a person stands in the network's people, found by its address.
size_t positionOf(const FriendNetwork& network, const Person& person);

// The hash of a payload, as its record's head holds it.
uint64_t payloadHash(std::string_view payload);

// Appends the record of this number (from 1) that holds the payload, whose
// hash is given or made.
void appendRecord(uint64_t number, std::string_view payload, uint64_t hash, std::string* out);
void appendRecord(uint64_t number, std::string_view payload, std::string* out);

inline constexpr size_t kRecordHeadSize = 24;

// What a record's head holds.
struct RecordHead {
  uint64_t number = 0;
  uint64_t length = 0;  // of the payload
  uint64_t hash = 0;    // of the payload
};

// Reads the kRecordHeadSize bytes of a record's head; false when they do not
// match their check.
bool readRecordHead(const char* bytes, RecordHead* head);

// One applied visit, read back from its payload; the texts are views of it.
struct VisitRecord {
  uint64_t position = 0;
  bool suspended = false;
  std::string_view name;
  std::string_view location;
  std::vector<int32_t> friends;
};

// Reads a payload; false when it is malformed, or when a text holds a line
// feed, which no line of the data file can.
bool readVisit(std::string_view payload, VisitRecord* visit);

#endif  // QUORVALE_STORAGE_JOURNAL_RECORD_H_
