#include "util/unicode.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

TEST(UnicodeTest, DecodesOnlyValidShortestForms) {
  const std::pair<std::string, DecodedRune> cases[] = {
      {"a", {'a', 1}},
      {"\xC2\x85", {0x85, 2}},
      {"\xE3\x80\x80", {0x3000, 3}},
      {"\xF0\x9F\x98\x80", {0x1F600, 4}},
      {"\xC0\x80", {kInvalidRune, 1}},          // overlong
      {"\xED\xA0\x80", {kInvalidRune, 1}},      // surrogate
      {"\xE3\x80", {kInvalidRune, 1}},          // cut short
      {"\x80", {kInvalidRune, 1}},              // lone continuation
      {"\xF4\x90\x80\x80", {kInvalidRune, 1}},  // beyond U+10FFFF
  };
  for (const auto& [text, expected] : cases) {
    const DecodedRune first = decodeFirstRune(text);
    EXPECT_EQ(first.rune, expected.rune);
    EXPECT_EQ(first.width, expected.width);
  }
  EXPECT_EQ(decodeLastRune("x\xE3\x80\x80").rune, 0x3000u);
  EXPECT_EQ(decodeLastRune("x\xE3\x80\x80").width, 3u);
  EXPECT_EQ(decodeLastRune("\xE3\x80").rune, kInvalidRune);
  EXPECT_EQ(decodeLastRune("\x80\x80\x80\x80\x80").width, 1u);
}

TEST(UnicodeTest, TrimsTheUnicodeSpaceSetOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\n\v\f\rab\r\n", "ab"},
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", "x"},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
      {std::string(" \xFF \x00 ", 5), std::string("\xFF \x00", 3)},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trimUnicodeSpace(text), trimmed);
}

}  // namespace
}  // namespace nft
