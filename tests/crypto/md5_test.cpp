/*
 * Checks md5Digest against the published MD5 test suite: each message, from empty to eighty digits
 * that span more than one 64-byte block, must yield a value whose hex form equals its listed
 * digest.
 */
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include "support/hex.h"

namespace nft {
namespace {

TEST(Md5Test, MatchesTheRfc1321TestSuite) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [message, digest] : vectors) {
    const auto computed = md5Digest(message);
    // A missing value stops the checks for this message and prints the error text.
    ASSERT_TRUE(computed.has_value()) << computed.error();
    EXPECT_EQ(testing::toHex(*computed), digest) << message;
  }
}

}  // namespace
}  // namespace nft
