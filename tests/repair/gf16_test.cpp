#include "repair/gf16.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <vector>


namespace nft::gf16 {
namespace {

// Products worked out by hand with x^16 = x^12 + x^3 + x + 1 (0x1100B):
//   x * x^15 = x^16 = 0x100B
//   x^8 * x^8 = x^16 = 0x100B
//   (x + 1)^2 = x^2 + 1 = 5 (squaring adds no cross terms in characteristic 2)
//   x * 0xFFFF = (x^16 + x^15 + ... + x) = 0x100B ^ 0xFFFE = 0xEFF5
//   x^15 * x^15 = x^30 = x^14 * (x^12 + x^3 + x + 1) = x^26 + x^17 + x^15 + x^14,
//     with x^17 = 0x2016, x^18 = 0x402C, x^22 = x^18 + x^9 + x^7 + x^6 = 0x42EC,
//     x^26 = x^22 + x^13 + x^11 + x^10 = 0x6EEC, so x^30 = 0x8EFA
//   x^19 = x^3 * x^16 = x^15 + x^6 + x^4 + x^3 = 0x8058
struct Product {
  std::uint16_t a, b, product;
};
constexpr Product kProducts[] = {
    {2, 0x8000, 0x100B}, {0x100, 0x100, 0x100B}, {3, 3, 5},         {2, 0xFFFF, 0xEFF5},
    {0x8000, 0x8000, 0x8EFA}, {8, 0x100B, 0x8058}, {0, 0x1234, 0}, {1, 0xBEEF, 0xBEEF},
};

TEST(Gf16Test, MultipliesAsWorkedOutByHand) {
  for (const Product& p : kProducts) {
    EXPECT_EQ(multiply(p.a, p.b), p.product) << p.a << " * " << p.b;
    EXPECT_EQ(multiply(p.b, p.a), p.product) << p.b << " * " << p.a;
  }
}

TEST(Gf16Test, RaisesToPowersAsWorkedOutByHand) {
  EXPECT_EQ(power(2, 16), 0x100B);
  EXPECT_EQ(power(2, 19), 0x8058);
  EXPECT_EQ(power(0x8000, 2), 0x8EFA);
  EXPECT_EQ(power(2, 65535), 1);
  EXPECT_EQ(power(2, 65535 + 16), 0x100B);  // the exponent counts modulo the group's order
  EXPECT_EQ(power(0, 0), 1);
  EXPECT_EQ(power(0, 5), 0);
  EXPECT_EQ(power(0x1234, 0), 1);
}

TEST(Gf16Test, InvertsAsWorkedOutByHand) {
  // 1 = x^16 + x^12 + x^3 + x = x (x^15 + x^11 + x^2 + 1), so 1/x = 0x8805.
  EXPECT_EQ(inverse(2), 0x8805);
  EXPECT_EQ(inverse(1), 1);
  EXPECT_EQ(inverse(0), 0);
}

TEST(Gf16Test, EveryNonzeroElementTimesItsInverseIsOne) {
  for (std::uint32_t a = 1; a <= 0xFFFF; ++a) {
    ASSERT_EQ(multiply(static_cast<std::uint16_t>(a), inverse(static_cast<std::uint16_t>(a))), 1) << a;
  }
}

TEST(Gf16Test, TwoHasOrder65535) {
  // Doubling by hand (shift, then reduce), independent of the tables: the
  // powers of 2 visit every nonzero element once before coming back to 1.
  std::bitset<65536> seen;
  std::uint32_t element = 1;
  for (std::uint32_t n = 0; n < kOrder; ++n) {
    ASSERT_FALSE(seen[element]) << "2^" << n << " came round early";
    seen[element] = true;
    ASSERT_EQ(exp2(n), static_cast<std::uint16_t>(element)) << n;
    ASSERT_EQ(log2(static_cast<std::uint16_t>(element)), static_cast<std::uint16_t>(n));
    element <<= 1;
    if (element & 0x10000) element ^= kPolynomial;
  }
  EXPECT_EQ(element, 1u);
  EXPECT_FALSE(seen[0]);
}

TEST(Gf16Test, MultiplyAddWorksOnLittleEndianWords) {
  // Words 0x8000 and 0x0003 times 2 are 0x100B and 0x0006, added to 0xFFFF and 0x1234.
  const std::uint8_t src[] = {0x00, 0x80, 0x03, 0x00};
  std::uint8_t dst[] = {0xFF, 0xFF, 0x34, 0x12};
  multiplyAdd(dst, src, 2, sizeof dst);
  const std::uint8_t expected[] = {0xF4, 0xEF, 0x32, 0x12};
  EXPECT_EQ(std::vector(dst, dst + 4), std::vector(expected, expected + 4));
}

TEST(Gf16Test, MultiplyAddManySumsTheProductsOfEverySource) {
  // 2 * (0x8000, 0x0003) = (0x100B, 0x0006) and 0x100 * (0x0100, 0x0001) =
  // (0x100B, 0x0100), added to 0xFFFF and 0x1234; the zero factor adds nothing.
  const std::uint8_t first[] = {0x00, 0x80, 0x03, 0x00};
  const std::uint8_t second[] = {0x00, 0x01, 0x01, 0x00};
  const std::uint8_t* srcs[] = {first, second, first};
  const std::uint16_t factors[] = {2, 0x100, 0};
  std::uint8_t dst[] = {0xFF, 0xFF, 0x34, 0x12};
  multiplyAddMany(dst, srcs, factors, 3, sizeof dst);
  const std::uint8_t expected[] = {0xFF, 0xFF, 0x32, 0x13};
  EXPECT_EQ(std::vector(dst, dst + 4), std::vector(expected, expected + 4));
}

}  // namespace
}  // namespace nft::gf16
