#include "site/fault_dice.h"

#include "site/random.h"
#include "util/text_hash.h"

FaultDice::FaultDice(uint64_t seed, double serverErrorRate, double dropRate, bool fixed)
    : seed_(seed), serverErrorRate_(serverErrorRate), dropRate_(dropRate), fixed_(fixed) {}

Fault FaultDice::roll(std::string_view target) {
  if (serverErrorRate_ <= 0 && dropRate_ <= 0) return Fault::kNone;
  uint64_t ordinal = 0;
  if (!fixed_) {
    std::lock_guard<std::mutex> lock(mutex_);
    ordinal = requestsByTarget_[std::string(target)]++;
  }
  Random random(mixBits(seed_) ^ textHash(target) ^ mixBits(ordinal + 0x51ab1e));
  double draw = random.unit();
  if (draw < dropRate_) return Fault::kDroppedConnection;
  if (draw < dropRate_ + serverErrorRate_) return Fault::kServerError;
  return Fault::kNone;
}
