#include "image/description/raw_profile.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

namespace nft {
namespace {

TEST(RawProfileTest, DecodesImageMagicksHexFormOnly) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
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
      {"\nxmp\n        \n68656c6c6f\n", std::nullopt},        // no length
      {"\nxmp\n       5 \n68656c6c6f\n", std::nullopt},       // the length line holds more
      {"\nxmp\n99999999999999999999999\n68\n", std::nullopt},  // a length past any size
      {"\nxmp\n4294967296\n6865\n", std::nullopt},             // more than the digits could hold
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decodeRawProfile(text), expected) << text;
}

}  // namespace
}  // namespace nft
