#include "image/description/raw_profile.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace nft {
namespace {

constexpr auto kAsWritten = RawProfileLength::kAsWritten;
constexpr auto kPadded = RawProfileLength::kPadded;

TEST(RawProfileTest, DecodesImageMagicksHexFormOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> profile;
    RawProfileLength length = kAsWritten;
  };
  const Case cases[] = {
      {"\nxmp\n       5\n68656c6c6f\n", "hello"},
      {"\nxmp\n5\n68656C6C6F", "hello"},                     // upper-case digits, no spaces
      {"\nxmp\n       5\n6865\n6c6c\n 6f\n", "hello"},        // across lines
      {"\nxmp\n       2\n68656c6c6f\n", "he"},                // what follows the length is ignored
      {"\nxmp\n       0\n", ""},
      {"\nxmp\n       6\n68656c6c6f\n", std::nullopt},        // fewer digits than the length says
      {"\nxmp\n       5\n68656c6c6g\n", std::nullopt},        // not a hex digit
      {"\nxmp\n       5\n68656c6c6\n", std::nullopt},         // an odd digit out
      {"xmp\n       5\n68656c6c6f\n", std::nullopt},          // no line end first
      {"\n\n       5\n68656c6c6f\n", std::nullopt},           // no name
      {"\nxmp\n        \n68656c6c6f\n", std::nullopt},        // no length: the hex digits are not one
      {"\nxmp\n99999999999999999999999\n68\n", std::nullopt},  // a length past any size
      {"\nxmp\n4294967296\n6865\n", std::nullopt},             // more than the digits could hold
      {"", std::nullopt},
      // White space around the length, as ImageMagick reads it.
      {"\ngeneric profile\n       5 \n68656c6c6f\n", "hello", kPadded},  // as GraphicsMagick writes it
      {"\nxmp\n\n5\n68656c6c6f\n", "hello", kPadded},                     // a line end before
      {"\nxmp\n\t5\t\n68656c6c6f\n", "hello", kPadded},                   // tabs
      {"\nxmp\n5\r\n68656c6c6f\r\n", "hello", kPadded},                   // a CR LF after
      {"\nxmp\n5 68656c6c6f\n", "hello", kPadded},                        // the digits on the same line
      {"\nxmp\n 5 \n68656c6c6\n", std::nullopt, kPadded},                 // still an odd digit out
      {"\nxmp\n5", std::nullopt},                                          // nothing after the length
      {"\nxmp\n5x\n68656c6c6f\n", std::nullopt},                           // no white space after it
      {"\nxmp\n+5\n68656c6c6f\n", std::nullopt},                           // a sign
      {"\nxmp\n \t\r\n", std::nullopt},                                    // white space alone
  };
  for (const Case& c : cases) {
    const auto decoded = decodeRawProfile(c.text);
    EXPECT_EQ(decoded ? std::optional<std::string>(decoded->bytes) : std::nullopt, c.profile) << c.text;
    if (decoded) {
      EXPECT_EQ(decoded->length, c.length) << c.text;
    }
  }
}

}  // namespace
}  // namespace nft
