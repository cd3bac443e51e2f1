#include "repair/reed_solomon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "repair/gf16.h"

namespace nft {
namespace {

TEST(ReedSolomonTest, TheFirstConstantsAreThePowersOfTwoTheFormatNames) {
  // n runs over 1, 2, 4, 7, 8, 11, 13, 14, 16, 19: 3, 5, 6, 9, 10, 12, 15,
  // 18 are divisible by 3 or 5 (17 is the first multiple of 17, 257 far off).
  // 2^n for n < 16 is the bit; 2^16 = 0x100B and 2^19 = 0x8058 are reduced
  // by x^16 = x^12 + x^3 + x + 1.
  const std::vector<std::uint16_t> expected = {2, 4, 16, 128, 256, 2048, 8192, 16384, 0x100B, 0x8058};
  EXPECT_EQ(inputSliceConstants(10).value(), expected);
}

TEST(ReedSolomonTest, SkipsTheMultiplesOfSeventeen) {
  // From 16 on: 17 and 34 are multiples of 17; 18, 20, 21, 24, 25, 27, 30,
  // 33, 35, 36 of 3 or 5. What is left is each constant's logarithm.
  const std::vector<std::uint16_t> n = {1, 2, 4, 7, 8, 11, 13, 14, 16, 19, 22, 23, 26, 28, 29, 31, 32, 37};
  const auto constants = inputSliceConstants(n.size()).value();
  for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(gf16::log2(constants[i]), n[i]) << i;
}

TEST(ReedSolomonTest, StopsAtTheLastExponentCoprimeTo65535) {
  // There are 2 * 4 * 16 * 256 = 32768 such n; the last is 65534, and
  // 2^65534 = 2^-1 = 0x8805.
  const auto constants = inputSliceConstants(32768);
  ASSERT_TRUE(constants.has_value());
  EXPECT_EQ(constants->back(), 0x8805);
  EXPECT_FALSE(inputSliceConstants(32769).has_value());
}

std::vector<std::uint8_t> recoveryOf(const std::vector<std::vector<std::uint8_t>>& slices, std::uint32_t exponent,
                                     std::size_t sliceSize) {
  std::vector<std::span<const std::uint8_t>> views(slices.begin(), slices.end());
  const std::uint32_t exponents[] = {exponent};
  auto recovery = computeRecoverySlices(views, exponents, sliceSize);
  if (!recovery || recovery->size() != 1) return {};
  return {recovery->front().data(), recovery->front().data() + recovery->front().size()};
}

struct RecoveryCase {
  const char* what;
  std::vector<std::vector<std::uint8_t>> slices;
  std::uint32_t exponent;
  std::vector<std::uint8_t> recovery;
};

TEST(ReedSolomonTest, ComputesRecoverySlicesWorkedOutByHand) {
  const RecoveryCase cases[] = {
      // Every constant to the power 0 is 1: the sum of the slices.
      {"exponent 0 adds", {{1, 2, 3, 4}, {0x10, 0x20, 0x30, 0x40}}, 0, {0x11, 0x22, 0x33, 0x44}},
      // 2 * 0x8000 + 4 * 0x0001 = 0x100B + 4 = 0x100F; 2 * 0x0001 + 4 * 0x0002 = 2 + 8.
      {"exponent 1 weighs", {{0x00, 0x80, 0x01, 0x00}, {0x01, 0x00, 0x02, 0x00}}, 1, {0x0F, 0x10, 0x0A, 0x00}},
      // 2^2 * 0x4000 = x^16 = 0x100B; 4^2 * 0x1000 = x^16 = 0x100B: they cancel.
      {"exponent 2 squares", {{0x00, 0x40, 0, 0}, {0x00, 0x10, 0, 0}}, 2, {0, 0, 0, 0}},
      // A short slice is padded with zeros: 0x07 is the word 0x0007, 2 * 7 = 14.
      {"a short slice is padded", {{0x07}}, 1, {0x0E, 0x00, 0x00, 0x00}},
  };
  for (const RecoveryCase& c : cases) EXPECT_EQ(recoveryOf(c.slices, c.exponent, 4), c.recovery) << c.what;
}

TEST(ReedSolomonTest, RefusesSlicesThatDoNotFit) {
  const std::vector<std::uint8_t> slice(8, 0x5A);
  const std::span<const std::uint8_t> views[] = {slice};
  const std::uint32_t exponents[] = {0};
  EXPECT_FALSE(computeRecoverySlices(views, exponents, 4).has_value());  // longer than a slice
  EXPECT_FALSE(computeRecoverySlices(views, exponents, 10).has_value());  // not a multiple of 4
}

}  // namespace
}  // namespace nft
