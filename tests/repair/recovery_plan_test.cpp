#include "repair/recovery_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nft {
namespace {

using Sizes = std::vector<std::uint64_t>;

TEST(RecoveryPlanTest, ReadsNoneOrAWholePercentFromOneToAHundred) {
  using Amount = RecoveryRequest::Amount;
  const struct {
    const char* text;
    Amount amount;
    unsigned percent;
  } good[] = {{"none", Amount::kNone, 0}, {"1%", Amount::kPercent, 1}, {"25%", Amount::kPercent, 25},
              {"100%", Amount::kPercent, 100}};
  for (const auto& c : good) {
    const auto request = parseRecoveryRequest(c.text);
    ASSERT_TRUE(request.has_value()) << c.text;
    EXPECT_EQ(request->amount, c.amount) << c.text;
    EXPECT_EQ(request->percent, c.percent) << c.text;
  }
  for (const char* bad : {"0%", "101%", "abc", "", "%", "5", "-5%", "+5%", "5.5%", " 5%", "5 %", "None", "99999999999%"}) {
    EXPECT_FALSE(parseRecoveryRequest(bad).has_value()) << bad;
  }
}

TEST(RecoveryPlanTest, ByDefaultRebuildsTheLargestFileAndAMargin) {
  const Sizes cases[] = {
      {297, 969, 3228, 3249, 601, 299, 526},               // the fixture chain's blocks and manifest
      {1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 526},
      {std::uint64_t{1} << 30, 12345, 7, 3},               // one large block beside tiny ones
      {1},                                                 // a file smaller than a word
      {3, 5},
      {1000003, 999999, 65536, 65537},                     // odd sizes
      Sizes(30000, 1000),                                  // more slices than PAR2 allows, at first
  };
  for (const Sizes& sizes : cases) {
    SCOPED_TRACE(::testing::Message() << sizes.size() << " files, the first of " << sizes[0] << " bytes");
    const auto plan = planRecovery(sizes, {});
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_GT(plan->sliceSize, 0u);
    EXPECT_EQ(plan->sliceSize % 4, 0u);
    EXPECT_LE(plan->inputSlices(), 32768u);
    ASSERT_EQ(plan->sliceCounts.size(), sizes.size());
    std::size_t largest = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(plan->sliceCounts[i], (sizes[i] + plan->sliceSize - 1) / plan->sliceSize) << i;
      largest = std::max(largest, plan->sliceCounts[i]);
    }
    EXPECT_LE(largest, kSlicesOfLargestFile);
    EXPECT_GE(plan->exponents.size(), largest + kDefaultMarginSlices);
    for (std::size_t e = 0; e < plan->exponents.size(); ++e) EXPECT_EQ(plan->exponents[e], e);
    EXPECT_TRUE(std::ranges::all_of(plan->rebuildsWhole, [](bool whole) { return whole; }));
  }
}

TEST(RecoveryPlanTest, APercentageSizesTheRecoveryDataByTheBytesCovered) {
  const struct {
    Sizes sizes;
    unsigned percent;
    std::size_t slices;
    std::vector<bool> whole;
  } cases[] = {
      // Slices of 1000 bytes: 96 input slices in all.
      {Sizes(6, 16000), 1, 1, std::vector<bool>(6, false)},
      {Sizes(6, 16000), 10, 10, std::vector<bool>(6, false)},
      {Sizes(6, 16000), 50, 48, std::vector<bool>(6, true)},
      {Sizes(6, 16000), 100, 96, std::vector<bool>(6, true)},
      // 24000 bytes: 20% is 4800, five slices, enough for the small files alone.
      {{16000, 4000, 4000}, 20, 5, {false, true, true}},
      // 62% is 14880 bytes, a slice short of the large file; 63% is enough.
      {{16000, 4000, 4000}, 62, 15, {false, true, true}},
      {{16000, 4000, 4000}, 63, 16, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sizes.size() << " files, " << c.percent << "%");
    const auto plan = planRecovery(c.sizes, {.amount = RecoveryRequest::Amount::kPercent, .percent = c.percent});
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(plan->sliceSize, 1000u);
    EXPECT_EQ(plan->exponents.size(), c.slices);
    EXPECT_EQ(plan->rebuildsWhole, c.whole);
  }
}

TEST(RecoveryPlanTest, RefusesEmptyFilesNoFilesAndMoreFilesThanSlices) {
  EXPECT_FALSE(planRecovery(Sizes{}, {}).has_value());
  EXPECT_FALSE(planRecovery(Sizes{100, 0}, {}).has_value());
  EXPECT_FALSE(planRecovery(Sizes(40000, 1000), {}).has_value());  // a slice each is too many
}

TEST(RecoveryPlanTest, AddsRecoverySlicesUntilEveryFilePromisedCanBeSolvedFor) {
  // 2^65535 = 1: slices of exponents 0 and 65535 are equal, so they cannot
  // tell two lost slices apart; one more exponent can.
  const auto rebuilds = checkRebuilds(std::vector<std::size_t>{1, 2, 3}, {0, 65535});
  ASSERT_TRUE(rebuilds.has_value()) << rebuilds.error();
  EXPECT_EQ(rebuilds->exponents, (std::vector<std::uint32_t>{0, 65535, 65536}));
  // The file of 3 slices was never promised, and adds nothing.
  EXPECT_EQ(rebuilds->wholeFiles, (std::vector<bool>{true, true, false}));

  const auto independent = checkRebuilds(std::vector<std::size_t>{1, 2, 3}, {0, 1, 2});
  ASSERT_TRUE(independent.has_value()) << independent.error();
  EXPECT_EQ(independent->exponents, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(independent->wholeFiles, (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace nft
