// Writes a generated network as a data file for the benchmarks of reading,
// writing and exporting (scripts/bench_network.sh), and prints what it holds:
//
//   quorvale-bench-network-file crawl|medium|dense|large|huge <file>
//   -> "people P entries E text T maxhops H"
//
// T is the bytes of the names and locations of the people whose details are
// known (the others are "Unknown", which the network holds once), and H the
// hop limit the exports are benchmarked with.
//
//   crawl  a breadth-first crawl stopped after 20,000 visits of 100 friends
//          each: 99 people it had not met and the person it came from. So
//          1,980,000 people are discovered and not visited.
//   medium 300,000 people of 50 friends each (15,000,000 entries), all
//          visited: every person lists the people 25 fixed distances ahead
//          and behind on a ring, so every friendship is listed twice. Hops
//          0 to 7 in equal parts, in order.
//   dense  the same with 1,000,000 people (50,000,000 entries).
//   large  the same with 10,000,000 people (500,000,000 entries).
//   huge   the same with 30,000,000 people (1,500,000,000 entries; a file
//          of about 16 GB), and 300,000 people more that nobody has
//          visited yet (no friends; hops 8), whom a checkpoint's journal
//          can visit (storage/bench_journal.cc).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Member ids as a crawl of the site meets them: scattered, below 2^27.
int32_t memberId(int64_t position) {
  return static_cast<int32_t>((static_cast<uint64_t>(position) * 0x9e3779b1u) & ((1u << 27) - 1)) + 1;
}

// Writes the file through a large buffer; counts the text bytes.
class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file) { buffer_.reserve(kFlushAt + 4096); }
  ~Writer() { flush(); }

  void header(int64_t people) { text(std::to_string(people) + " people\n"); }

  void person(int32_t id, int32_t hops, const std::string& name, const std::string& location,
              const std::vector<int32_t>& friends) {
    text("id ");
    number(id);
    text("\ntype 0\n");
    text(name);
    text("\n");
    text(location);
    text("\n");
    number(hops);
    text("\n");
    number(static_cast<int64_t>(friends.size()));
    text(": ");
    for (int32_t friendId : friends) {
      text(" ");
      number(friendId);
    }
    text("\n");
    if (name != "Unknown" || location != "Unknown") textBytes_ += name.size() + location.size();
    entries_ += friends.size();
  }

  int64_t textBytes() const { return textBytes_; }
  int64_t entries() const { return entries_; }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 22;

  void text(const std::string& s) {
    buffer_ += s;
    if (buffer_.size() >= kFlushAt) flush();
  }
  void number(int64_t value) {
    char digits[24];
    int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    buffer_.append(digits, static_cast<size_t>(length));
  }
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }

  std::FILE* file_;
  std::string buffer_;
  int64_t textBytes_ = 0;
  int64_t entries_ = 0;
  bool failed_ = false;
};

std::string nameOf(int64_t position) {
  static const char* const kFirst[] = {"Aoife", "Dmitri", "Maja", "Jos\xc3\xa9", "Li", "Oluwaseun", "Anna-Lena", "Bo"};
  static const char* const kLast[] = {"Lindqvist", "Nguy\xe1\xbb\x85n", "Berg", "\xc3\x96zt\xc3\xbcrk", "Okafor",
                                      "Smith"};
  return std::string(kFirst[position % 8]) + " " + kLast[position / 8 % 6] + " " + std::to_string(position % 1000);
}

std::string locationOf(int64_t position) { return "Town " + std::to_string(position % 997) + ", Country"; }

// Positions 0 to visited - 1 are visited in order; visit p discovers
// positions 1 + 99p to 99 + 99p.
int writeCrawl(Writer& out) {
  constexpr int64_t kVisited = 20000;
  constexpr int64_t kNew = 99;
  constexpr int64_t kPeople = kVisited + kVisited * kNew;
  std::vector<int32_t> hops(kPeople, 0);
  for (int64_t p = 1; p < kPeople; ++p) hops[p] = hops[(p - 1) / kNew] + 1;
  out.header(kPeople);
  std::vector<int32_t> friends;
  const std::vector<int32_t> none;
  for (int64_t p = 0; p < kPeople; ++p) {
    if (p >= kVisited) {
      out.person(memberId(p), hops[p], "Unknown", "Unknown", none);
      continue;
    }
    friends.clear();
    friends.push_back(memberId(p == 0 ? kVisited - 1 : (p - 1) / kNew));
    for (int64_t child = 1 + kNew * p; child <= kNew + kNew * p; ++child) friends.push_back(memberId(child));
    out.person(memberId(p), hops[p], nameOf(p), locationOf(p), friends);
  }
  return 4;
}

int writeRing(Writer& out, int64_t people, int64_t unvisited) {
  constexpr int kOffsets = 25;
  constexpr int kLevels = 8;
  std::mt19937 random(20240101);
  std::uniform_int_distribution<int64_t> distance(1, people / 2 - 1);
  std::vector<int64_t> offsets;
  while (offsets.size() < kOffsets) {
    int64_t offset = distance(random);
    bool known = false;
    for (int64_t o : offsets) known |= o == offset;
    if (!known) offsets.push_back(offset);
  }
  out.header(people + unvisited);
  std::vector<int32_t> friends;
  for (int64_t p = 0; p < people; ++p) {
    friends.clear();
    for (int64_t offset : offsets) {
      friends.push_back(memberId((p + offset) % people));
      friends.push_back(memberId((p - offset + people) % people));
    }
    out.person(memberId(p), static_cast<int32_t>(p * kLevels / people), nameOf(p), locationOf(p), friends);
  }
  const std::vector<int32_t> none;
  for (int64_t p = people; p < people + unvisited; ++p) out.person(memberId(p), kLevels, "Unknown", "Unknown", none);
  return kLevels / 2 - 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvale-bench-network-file crawl|medium|dense|large|huge <file>\n");
    return 2;
  }
  const std::string shape = argv[1];
  const std::map<std::string, int64_t> ringPeople = {
      {"medium", 300000}, {"dense", 1000000}, {"large", 10000000}, {"huge", 30000000}};
  if (shape != "crawl" && ringPeople.count(shape) == 0) {
    std::fprintf(stderr, "quorvale-bench-network-file: no network '%s' (crawl, medium, dense, large, huge)\n", argv[1]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "quorvale-bench-network-file: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  int64_t people = 0, entries = 0, textBytes = 0;
  int maxhops = 0;
  bool failed = false;
  {
    Writer out(file);
    if (shape == "crawl") {
      maxhops = writeCrawl(out);
      people = 20000 + 20000 * 99;
    } else {
      const int64_t ring = ringPeople.at(shape);
      const int64_t unvisited = shape == "huge" ? ring / 100 : 0;
      maxhops = writeRing(out, ring, unvisited);
      people = ring + unvisited;
    }
    entries = out.entries();
    textBytes = out.textBytes();
    failed = out.failed();
  }
  if (std::fclose(file) != 0 || failed) {
    std::fprintf(stderr, "quorvale-bench-network-file: %s: write failed\n", argv[2]);
    return 1;
  }
  std::printf("people %lld entries %lld text %lld maxhops %d\n", static_cast<long long>(people),
              static_cast<long long>(entries), static_cast<long long>(textBytes), maxhops);
  return 0;
}
