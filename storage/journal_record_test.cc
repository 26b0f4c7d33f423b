/*
 * Pins a journal record's bytes and checks that the readers take back what the writers made and
 * refuse what was changed or cut. A payload is made by appendVisit from a small network, framed by
 * appendRecord, and read by readRecordHead and readVisit, all in memory. StreamHash is tested
 * apart, as the payload's hash and the head's check are both its values.
 */
#include "storage/journal_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The record of a visit, byte for byte, so that the format is the one
// documented.
TEST(JournalRecordTest, RecordHoldsItsNumberLengthHashAndCheck) {
  FriendNetwork network;
  network.start(7);
  Person& person = network.personAt(0);
  network.setDetails(person, "Ann", "Lund");
  network.setFriends(person, {8, -1});
  std::string payload;
  appendVisit(network, person, 0, &payload);
  // The length is given because the text holds zero bytes, at which a string made from the bare
  // literal would end. It adds up position 8, flags 1, name 4 + 3, location 4 + 4, count 4 and two
  // ids of 4, so 36, the \x24 expected in the head below.
  EXPECT_EQ(payload, std::string("\0\0\0\0\0\0\0\0"
                                 "\0"
                                 "\3\0\0\0Ann"
                                 "\4\0\0\0Lund"
                                 "\2\0\0\0"
                                 "\x08\0\0\0"
                                 "\xff\xff\xff\xff",
                                 8 + 1 + 7 + 8 + 4 + 8));
  std::string record;
  appendRecord(3, payload, &record);
  ASSERT_EQ(record.size(), 24 + payload.size());
  EXPECT_EQ(record.substr(0, 12), std::string("\3\0\0\0\0\0\0\0\x24\0\0\0", 12));
  StreamHash hash;
  hash.add(payload.data(), payload.size());
  uint64_t stored = 0;
  // From the highest byte down, so that the shifts rebuild a little-endian number whatever the
  // byte order of the machine.
  for (int i = 7; i >= 0; --i) stored = stored << 8 | static_cast<unsigned char>(record[12 + i]);
  EXPECT_EQ(stored, hash.value());
  StreamHash head;
  head.add(record.data(), 20);
  uint32_t check = 0;
  for (int i = 3; i >= 0; --i) check = check << 8 | static_cast<unsigned char>(record[20 + i]);
  EXPECT_EQ(check, static_cast<uint32_t>(head.value()));
  EXPECT_EQ(record.substr(24), payload);

  RecordHead read;
  ASSERT_TRUE(readRecordHead(record.data(), &read));
  EXPECT_EQ(read.number, 3u);
  EXPECT_EQ(read.length, payload.size());
  EXPECT_EQ(read.hash, hash.value());
  for (size_t bit = 0; bit < 8 * kRecordHeadSize; ++bit) {
    std::string flipped = record;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(readRecordHead(flipped.data(), &read)) << "bit " << bit;
  }
}

TEST(StreamHashTest, SameHashHoweverTheBytesAreCut) {
  const std::string bytes = "the quick brown fox jumps over the lazy dog, 0123456789";
  StreamHash whole;
  whole.add(bytes.data(), bytes.size());
  // The 55 bytes are six whole words and 7 bytes over. The cuts fall at all offsets within a word
  // and leave some pieces empty, so bytes carried from one call to the next are tested too.
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); second += 3) {
      StreamHash cut;
      cut.add(bytes.data(), first);
      cut.add(bytes.data() + first, second - first);
      cut.add(bytes.data() + second, bytes.size() - second);
      ASSERT_EQ(cut.value(), whole.value()) << first << " " << second;
    }
  }
  StreamHash shorter;
  shorter.add(bytes.data(), bytes.size() - 1);
  EXPECT_NE(shorter.value(), whole.value());
}

TEST(JournalRecordTest, VisitComesBackFromItsPayloadAndNoCutOfItDoes) {
  FriendNetwork network;
  network.start(7);
  for (int32_t id : {8, 9}) network.addDiscovered(id, 1);
  Person& person = network.personAt(2);
  network.setDetails(person, "Zero\0and\r"s, "");
  network.setSuspended(person);
  network.setFriends(person, {INT_MIN, -1, 0, INT_MAX});
  std::string payload;
  appendVisit(network, person, positionOf(network, person), &payload);
  VisitRecord visit;
  // The texts of visit are views of payload, which has to stay unchanged until they are compared.
  ASSERT_TRUE(readVisit(payload, &visit));
  EXPECT_EQ(visit.position, 2u);
  EXPECT_TRUE(visit.suspended);
  EXPECT_EQ(visit.name, "Zero\0and\r"s);
  EXPECT_EQ(visit.location, "");
  EXPECT_EQ(visit.friends, (std::vector<int32_t>{INT_MIN, -1, 0, INT_MAX}));

  for (size_t cut = 0; cut < payload.size(); ++cut) {
    EXPECT_FALSE(readVisit(payload.substr(0, cut), &visit)) << cut;
  }
  EXPECT_FALSE(readVisit(payload + "x", &visit));
  // appendVisit writes the line feed as it is; the refusal comes from readVisit.
  network.setDetails(person, "Two\nlines", "x");
  payload.clear();
  appendVisit(network, person, 2, &payload);
  EXPECT_FALSE(readVisit(payload, &visit)) << "no line of the data file holds a line feed";
}

}  // namespace
