#include "site/fault_dice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<Fault> rollMany(FaultDice& dice, int urls, int repeats) {
  std::vector<Fault> faults;
  for (int repeat = 0; repeat < repeats; ++repeat)
    for (int url = 0; url < urls; ++url) faults.push_back(dice.roll("/user.jsp?id=" + std::to_string(url)));
  return faults;
}

TEST(FaultDice, NoRatesNoFaults) {
  FaultDice dice(1, 0, 0);
  for (Fault fault : rollMany(dice, 1000, 1)) EXPECT_EQ(fault, Fault::kNone);
}

TEST(FaultDice, HitsRoughlyTheRequestedShares) {
  FaultDice dice(1, 0.2, 0.1);
  int errors = 0, drops = 0;
  for (Fault fault : rollMany(dice, 5000, 2)) {
    errors += fault == Fault::kServerError;
    drops += fault == Fault::kDroppedConnection;
  }
  EXPECT_NEAR(errors, 2000, 200);
  EXPECT_NEAR(drops, 1000, 150);
}

TEST(FaultDice, SameSeedSameFaultsAndRetriesCanSucceed) {
  FaultDice first(7, 0.5, 0), second(7, 0.5, 0), otherSeed(8, 0.5, 0);
  std::vector<Fault> faults = rollMany(first, 200, 3);
  EXPECT_EQ(rollMany(second, 200, 3), faults);
  EXPECT_NE(rollMany(otherSeed, 200, 3), faults);
  // A URL that failed on its first request does not fail on every later one.
  int recovered = 0;
  for (int url = 0; url < 200; ++url)
    recovered +=
        faults[url] == Fault::kServerError && (faults[200 + url] == Fault::kNone || faults[400 + url] == Fault::kNone);
  EXPECT_GT(recovered, 40);
}

TEST(FaultDice, FixedEveryRequestOfAUrlMeetsTheFaultOfItsFirst) {
  FaultDice fixed(7, 0.3, 0.2, true), counted(7, 0.3, 0.2), otherSeed(8, 0.3, 0.2, true);
  const std::vector<Fault> faults = rollMany(fixed, 300, 3);
  const std::vector<Fault> firstRequests = rollMany(counted, 300, 1);
  int errors = 0, drops = 0;
  for (int url = 0; url < 300; ++url) {
    SCOPED_TRACE(url);
    EXPECT_EQ(faults[url], firstRequests[url]);
    EXPECT_EQ(faults[300 + url], faults[url]);
    EXPECT_EQ(faults[600 + url], faults[url]);
    errors += faults[url] == Fault::kServerError;
    drops += faults[url] == Fault::kDroppedConnection;
  }
  // Both kinds are met, and the seed still decides which pages.
  EXPECT_GT(errors, 40);
  EXPECT_GT(drops, 20);
  EXPECT_NE(rollMany(otherSeed, 300, 1), firstRequests);
  // The order of the requests changes nothing.
  FaultDice backwards(7, 0.3, 0.2, true);
  for (int url = 299; url >= 0; --url)
    EXPECT_EQ(backwards.roll("/user.jsp?id=" + std::to_string(url)), faults[url]) << url;
}

TEST(FaultDice, EveryRequestFailsAtRateOne) {
  FaultDice errors(3, 1, 0), drops(3, 0, 1);
  for (Fault fault : rollMany(errors, 100, 2)) EXPECT_EQ(fault, Fault::kServerError);
  for (Fault fault : rollMany(drops, 100, 2)) EXPECT_EQ(fault, Fault::kDroppedConnection);
}

}  // namespace
