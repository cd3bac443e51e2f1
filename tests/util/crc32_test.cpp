/*
 * Checks crc32 against fixed check values, and checks that crc32Update resumes a partial CRC as if
 * the whole text were taken at once.
 */
#include "util/crc32.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

TEST(Crc32Test, MatchesTheCheckValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("IEND"), 0xAE426082u);  // the CRC of every PNG's closing chunk
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32Test, GoesOnFromAnyPointAsIfTakenWhole) {
  const std::string_view text = "The quick brown fox jumps over the lazy dog";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    // Cut 0 starts from the CRC of the empty string; the cut is printed on failure.
    EXPECT_EQ(crc32Update(crc32(text.substr(0, cut)), text.substr(cut)), 0x414FA339u) << cut;
  }
}

}  // namespace
}  // namespace nft
