#ifndef QUORVALE_SITE_RANDOM_H_
#define QUORVALE_SITE_RANDOM_H_

#include <cstdint>

// Scrambles a 64-bit value into one that looks random (the SplitMix64
// finaliser). The same input always gives the same output, on every platform,
// which is what makes the served network a function of its seed alone.
inline uint64_t mixBits(uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// A small deterministic random source. The standard library's distributions
// differ between implementations, so every draw is computed here.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return mixBits(state_);
  }

  // A value in [0, bound); bound must be positive.
  uint64_t below(uint64_t bound) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * bound) >> 64);
  }

  // A value in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // True with the given probability.
  bool chance(double probability) { return unit() < probability; }

 private:
  uint64_t state_;
};

#endif  // QUORVALE_SITE_RANDOM_H_
