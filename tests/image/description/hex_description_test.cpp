/*
 * Tests two things about 32-digit hex descriptions. isValidHexString accepts exactly 32 hex digits
 * of either case once plain spaces are removed; tabs, line ends, other counts, letters past 'f'
 * and the empty string fail. maskDescription replaces every digit but the last four with a star
 * and leaves spaces where they stand.
 */
#include "image/description/hex_description.h"

#include <gtest/gtest.h>

#include "image/description/description_mask.h"

namespace nft {
namespace {

TEST(HexDescriptionTest, CountsDigitsOnceSpacesAreGone) {
  const std::pair<std::string, bool> cases[] = {
      {"0123456789abcdef0123456789ABCDEF", true},
      {"0123 4567 89ab cdef 0123 4567 89ab cdef", true},
      {" 0123456789abcdef0123456789abcdef  ", true},
      {"0123456789abcdef0123456789abcde", false},    // 31
      {"0123456789abcdef0123456789abcdef0", false},  // 33
      {"0123456789abcdef0123456789abcdeg", false},
      {"0123456789abcdef\t0123456789abcdef", false},
      {"0123456789abcdef\n0123456789abcdef", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidHexString(text), valid) << text;
}

TEST(DescriptionMaskTest, ShowsOnlyTheLastFourDigits) {
  EXPECT_EQ(maskDescription("0123 4567 89ab cdef 0123 4567 89ab cdef"),
            "**** **** **** **** **** **** **** cdef");
  EXPECT_EQ(maskDescription("0123456789abcdef0123456789ABCDEF"),
            "****************************CDEF");
  // The four digits are counted as digits, not characters. The spaces between c, d, e and f stay,
  // and the 28 digits before them become stars.
  EXPECT_EQ(maskDescription("0123456789abcdef0123456789abc d e f"),
            std::string(28, '*') + "c d e f");
}

}  // namespace
}  // namespace nft
