/*
 * Checks Reed-Solomon repair over GF(2^16) end to end. Recovery slices are computed from random
 * input slices and some inputs are dropped. solveLoss then picks recovery slices that can solve
 * for the dropped ones, rebuildCoefficients turns that choice into a linear combination, and
 * combineSlices writes the rebuilt bytes. The rebuild helper does what a repair does and is shared
 * by all the loss cases. Two more tests call solveLoss directly: one checks that it passes over a
 * recovery slice whose row adds nothing, the other that it reports how many it could use when too
 * few remain.
 */
#include "repair/recovery_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "repair/gf16.h"
#include "repair/reed_solomon.h"
#include "repair/slice_combination.h"

namespace nft {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds the number of input slices, the indices in lost that are dropped, and one recovery slice
// per exponent.
struct LossCase {
  const char* what;
  std::size_t inputs;
  std::vector<std::size_t> lost;
  std::vector<std::uint32_t> exponents;  // of the recovery slices there are
};

// Rebuilds the lost slices from the survivors and the recovery slices, the
// way a repair does, and returns them in the order of `lost`.
std::vector<Bytes> rebuild(const std::vector<Bytes>& slices, const std::vector<std::size_t>& lost,
                           const std::vector<std::uint32_t>& exponents, std::size_t sliceSize) {
  // One constant per input slice, indexed like slices.
  const auto constants = inputSliceConstants(slices.size()).value();
  std::vector<std::span<const std::uint8_t>> views(slices.begin(), slices.end());
  // Recovery slices come back in the order of exponents, which the lookup below relies on.
  const auto recovery = computeRecoverySlices(views, exponents, sliceSize).value();

  std::vector<std::uint16_t> lostConstants;
  std::vector<std::uint16_t> survivorConstants;
  SliceCombination combination{.sliceSize = sliceSize};
  // Splits the constants into lost and kept. The survivors' bytes go into the combination first,
  // in input order, matching survivorConstants.
  for (std::size_t i = 0; i < slices.size(); ++i) {
    if (std::find(lost.begin(), lost.end(), i) != lost.end()) {
      lostConstants.push_back(constants[i]);
    } else {
      survivorConstants.push_back(constants[i]);
      combination.inputs.push_back(slices[i]);
    }
  }
  // Fails when the given exponents cannot solve for every lost constant. rebuild then returns
  // empty, and the size check in the test catches that.
  const auto solution = solveLoss(lostConstants, exponents);
  if (!solution) return {};
  for (const std::uint32_t used : solution->exponents) {
    // Finds the position of a chosen exponent in exponents, which is the index of its recovery
    // slice. solveLoss may skip some exponents, so each position is looked up rather than assumed.
    const auto at = std::find(exponents.begin(), exponents.end(), used) - exponents.begin();
    combination.inputs.push_back(recovery[at].bytes());
  }
  // Built from the same solution and the same survivor order as the inputs pushed above, so the
  // two must stay in step.
  combination.coefficients = rebuildCoefficients(*solution, survivorConstants).value();
  std::vector<Bytes> rebuilt(lost.size(), Bytes(sliceSize));
  // The callback receives each rebuilt output's bytes in pieces at an offset, copies them into
  // place, and returns success so combining goes on.
  const auto gathered = combineSlices(combination, [&](std::size_t output, std::size_t offset,
                                                       std::span<const std::uint8_t> bytes)
                                                       -> std::expected<void, std::string> {
    std::memcpy(rebuilt[output].data() + offset, bytes.data(), bytes.size());
    return {};
  }, 64);
  if (!gathered) return {};
  return rebuilt;
}

TEST(RecoveryMatrixTest, RebuildsLostSlicesFromSurvivorsAndRecovery) {
  // The gap case has three recovery slices for two lost, so one is spare. The every-slice case
  // leaves no survivors at all.
  const LossCase cases[] = {
      {"one slice, one recovery slice", 5, {2}, {0}},
      {"three scattered slices", 9, {0, 4, 8}, {0, 1, 2, 3}},
      {"every slice", 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"recovery slices with gaps in their exponents", 6, {1, 5}, {5, 9, 40}},
      {"the first and the last", 12, {0, 11}, {3, 4}},
  };
  // The fixed seed keeps the slice contents the same on each run.
  std::mt19937 random(2026);
  const std::size_t sliceSize = 256;
  for (const auto& loss : cases) {
    SCOPED_TRACE(loss.what);
    std::vector<Bytes> slices(loss.inputs, Bytes(sliceSize));
    for (auto& slice : slices) std::generate(slice.begin(), slice.end(), [&] { return random(); });
    const auto rebuilt = rebuild(slices, loss.lost, loss.exponents, sliceSize);
    ASSERT_EQ(rebuilt.size(), loss.lost.size());
    // Rebuilt slices come back in the order of lost.
    for (std::size_t s = 0; s < loss.lost.size(); ++s) EXPECT_EQ(rebuilt[s], slices[loss.lost[s]]) << s;
  }
}

// 2^1 and 2^256 are both input constants (1 and 256 share no factor with
// 65535); their ratio 2^255 has order 257, so the rows for exponents 0 and
// 257 are equal over them and together solve nothing.
TEST(RecoveryMatrixTest, PassesOverARecoverySliceThatAddsNothing) {
  const std::vector<std::uint16_t> lost = {gf16::exp2(1), gf16::exp2(256)};
  ASSERT_EQ(gf16::power(lost[0], 257), gf16::power(lost[1], 257));

  const std::vector<std::uint32_t> withAThird = {0, 257, 1};
  const auto solution = solveLoss(lost, withAThird);
  ASSERT_TRUE(solution.has_value());
  // Exponent 257 repeats the row of exponent 0 over these two constants, so 1 is taken in its
  // place and 257 is left out.
  EXPECT_EQ(solution->exponents, (std::vector<std::uint32_t>{0, 1}));

  const std::vector<std::uint32_t> onlyThoseTwo = {0, 257};
  const auto unsolved = solveLoss(lost, onlyThoseTwo);
  ASSERT_FALSE(unsolved.has_value());
  // Two slices are lost, but their two rows are equal, so only one row is usable.
  EXPECT_EQ(unsolved.error().lost, 2u);
  EXPECT_EQ(unsolved.error().usable, 1u);
}

TEST(RecoveryMatrixTest, SaysHowManySlicesItCouldUseWhenTooFewAreLeft) {
  const auto constants = inputSliceConstants(10).value();
  const std::vector<std::uint16_t> lost = {constants[1], constants[3], constants[7]};
  const std::vector<std::uint32_t> two = {0, 1};
  const auto unsolved = solveLoss(lost, two);
  ASSERT_FALSE(unsolved.has_value());
  EXPECT_EQ(unsolved.error().lost, 3u);
  EXPECT_EQ(unsolved.error().usable, 2u);
  // A plain shortage of recovery slices: three lost and two usable, with no further reason given.
  EXPECT_TRUE(unsolved.error().reason.empty());
}

}  // namespace
}  // namespace nft
