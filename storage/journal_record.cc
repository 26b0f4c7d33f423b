#include "storage/journal_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kSuspendedFlag = 1;
// The bytes of a record's head that its check covers: the number, the
// payload's length and its hash.
constexpr size_t kCheckedHead = 8 + 4 + 8;

void putNumber(uint64_t value, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t getNumber(const char* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return value;
}

// The check of a record's head, from the kCheckedHead bytes at head.
uint32_t headCheck(const char* head) {
  return static_cast<uint32_t>(payloadHash(std::string_view(head, kCheckedHead)));
}

}  // namespace

void StreamHash::add(const char* data, size_t size) {
  total_ += size;
  while (size > 0 && partialBytes_ > 0) {
    partial_ |= static_cast<uint64_t>(static_cast<unsigned char>(*data)) << (8 * partialBytes_);
    ++data, --size;
    if (++partialBytes_ == 8) {
      mix(partial_);
      partial_ = 0;
      partialBytes_ = 0;
    }
  }
  for (; size >= 8; data += 8, size -= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    mix(word);
  }
  for (; size > 0; ++data, --size) {
    partial_ |= static_cast<uint64_t>(static_cast<unsigned char>(*data)) << (8 * partialBytes_++);
  }
}

uint64_t StreamHash::value() const {
  StreamHash last = *this;
  last.mix(last.partial_);
  last.mix(last.total_);
  return last.hash_;
}

std::string journalHeader(const FileTie& tie) {
  char line[64];
  std::snprintf(line, sizeof line, "quorvale journal 2 %" PRIu64 " %016" PRIx64 "\n", tie.size, tie.hash);
  return line;
}

bool isFirstFormat(std::string_view start) { return start.starts_with("quorvale journal 1 "); }

void appendVisit(const FriendNetwork& network, const Person& person, uint64_t position, std::string* out) {
  putNumber(position, 8, out);
  putNumber(person.suspended() ? kSuspendedFlag : 0, 1, out);
  for (std::string_view text : {network.name(person), network.location(person)}) {
    putNumber(text.size(), 4, out);
    out->append(text);
  }
  const auto friends = network.friends(person);
  putNumber(friends.size(), 4, out);
  for (int32_t id : friends) putNumber(static_cast<uint32_t>(id), 4, out);
}

size_t positionOf(const FriendNetwork& network, const Person& person) {
  const size_t indexed = network.findPosition(person.id);
  if (indexed != FriendNetwork::kNoPosition && &network.people()[indexed] == &person) return indexed;
  // A person whose id a later record took over: found by its address.
  for (size_t at = network.people().size(); at-- > 0;) {
    if (&network.people()[at] == &person) return at;
  }
  return FriendNetwork::kNoPosition;
}

uint64_t payloadHash(std::string_view payload) {
  StreamHash hash;
  hash.add(payload.data(), payload.size());
  return hash.value();
}

void appendRecord(uint64_t number, std::string_view payload, uint64_t hash, std::string* out) {
  const size_t head = out->size();
  putNumber(number, 8, out);
  putNumber(payload.size(), 4, out);
  putNumber(hash, 8, out);
  putNumber(headCheck(out->data() + head), 4, out);
  out->append(payload);
}

void appendRecord(uint64_t number, std::string_view payload, std::string* out) {
  appendRecord(number, payload, payloadHash(payload), out);
}

bool readRecordHead(const char* bytes, RecordHead* head) {
  if (getNumber(bytes + kCheckedHead, 4) != headCheck(bytes)) return false;
  head->number = getNumber(bytes, 8);
  head->length = getNumber(bytes + 8, 4);
  head->hash = getNumber(bytes + 12, 8);
  return true;
}

bool readVisit(std::string_view payload, VisitRecord* visit) {
  size_t at = 0;
  auto number = [&](int size, uint64_t* value) {
    if (payload.size() - at < static_cast<size_t>(size)) return false;
    *value = getNumber(payload.data() + at, size);
    at += static_cast<size_t>(size);
    return true;
  };
  auto text = [&](std::string_view* value) {
    uint64_t size = 0;
    if (!number(4, &size) || payload.size() - at < size) return false;
    *value = payload.substr(at, size);
    at += size;
    return value->find('\n') == std::string_view::npos;
  };
  uint64_t flags = 0, count = 0;
  if (!number(8, &visit->position) || !number(1, &flags) || !text(&visit->name) || !text(&visit->location) ||
      !number(4, &count) || (payload.size() - at) != count * 4) {
    return false;
  }
  visit->suspended = (flags & kSuspendedFlag) != 0;
  visit->friends.resize(count);
  for (uint64_t i = 0; i < count; ++i) {
    visit->friends[i] = static_cast<int32_t>(static_cast<uint32_t>(getNumber(payload.data() + at, 4)));
    at += 4;
  }
  return true;
}
