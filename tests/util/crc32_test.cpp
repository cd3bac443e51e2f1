#include "util/crc32.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

TEST(Crc32Test, MatchesTheCheckValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("IEND"), 0xAE426082u);  // the CRC of every PNG's closing chunk
}

}  // namespace
}  // namespace nft
