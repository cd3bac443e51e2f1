/*
 * Tests the UTF-8 and UTF-16 helpers against tables of inputs and expected outputs. The helpers
 * cover decoding one code point from either end of a byte string, trimming Unicode white space,
 * and converting UTF-16 bytes to UTF-8.
 */
#include "util/unicode.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

TEST(UnicodeTest, DecodesOnlyValidShortestForms) {
  // Every malformed form decodes to kInvalidRune with width 1, so stepping by width moves past one
  // bad byte at a time.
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
  // Decoding from the end takes the whole three-byte U+3000 after "x", while a lead byte with only
  // one continuation byte is invalid.
  EXPECT_EQ(decodeLastRune("x\xE3\x80\x80").rune, 0x3000u);
  EXPECT_EQ(decodeLastRune("x\xE3\x80\x80").width, 3u);
  EXPECT_EQ(decodeLastRune("\xE3\x80").rune, kInvalidRune);
  // Five continuation bytes with no lead byte still report width 1, consuming only the final byte.
  EXPECT_EQ(decodeLastRune("\x80\x80\x80\x80\x80").width, 1u);
}

TEST(UnicodeTest, TrimsTheUnicodeSpaceSetOnly) {
  // Only white space is stripped from the ends; a zero-width space, 0xFF or NUL stops the trim.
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

TEST(UnicodeTest, Utf16BecomesUtf8UpToItsNulWithBrokenPairsReplaced) {
  using namespace std::string_literals;
  // bigEndian sets the byte order of each two-byte unit.
  const struct {
    std::string bytes;
    bool bigEndian;
    std::string utf8;
  } cases[] = {
      {"a\0b\0"s, false, "ab"},
      {"\0a\0b"s, true, "ab"},
      {"a\0\0\0b\0"s, false, "a"},                             // up to the NUL
      {"\xE9\0\x00\x30"s, false, "\u00E9\u3000"},               // two and three bytes in UTF-8
      {"\x3D\xD8\x00\xDE"s, false, "\U0001F600"},               // a surrogate pair
      {"\x3D\xD8" "a\0"s, false, "\uFFFDa"},                   // a high surrogate alone
      {"\x00\xDE" "a\0"s, false, "\uFFFDa"},                   // a low surrogate alone
      {"a\0b"s, false, "a"},                                   // a last odd byte is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.bytes, c.bigEndian), c.utf8);
}

}  // namespace
}  // namespace nft
