/*
 * Checks decryptWithRC4 three ways: its key stream at published offsets for a 16-byte key, short
 * keys against known ciphertexts, and empty data and keys outside 1 to 256 bytes. RC4 XORs a key
 * stream into the data, so one call both encrypts and decrypts.
 */
#include "crypto/rc4.h"

#include <gtest/gtest.h>

#include "support/hex.h"

namespace nft {
namespace {

using testing::fromHex;
using testing::toHex;

std::span<const std::uint8_t> keyOf(const std::string& key) { return testing::bytesOf(key); }

TEST(Rc4Test, KeyStreamMatchesRfc6229For128BitKey) {
  // The key stream is what encrypting zeros gives.
  const std::string key = fromHex("0102030405060708090a0b0c0d0e0f10");
  // Decrypting 4112 zero bytes returns the bare key stream, long enough to reach the window
  // checked at offset 4096.
  const auto stream = decryptWithRC4(std::string(4112, '\0'), keyOf(key));
  ASSERT_TRUE(stream.has_value()) << stream.error();
  const std::string_view bytes = stream->view();
  EXPECT_EQ(toHex(bytes.substr(0, 16)), "9ac7cc9a609d1ef7b2932899cde41b97");
  EXPECT_EQ(toHex(bytes.substr(16, 16)), "5248c4959014126a6e8a84f11d1a9e1c");
  EXPECT_EQ(toHex(bytes.substr(240, 16)), "065902e4b620f6cc36c8589f66432f2b");
  EXPECT_EQ(toHex(bytes.substr(256, 16)), "d39d566bc6bce3010768151549f3873f");
  EXPECT_EQ(toHex(bytes.substr(4096, 16)), "a36a4c301ae8ac13610ccbc12256cacc");
}

TEST(Rc4Test, ClassicVectorsWithShortKeys) {
  const std::tuple<std::string, std::string, std::string> vectors[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& [key, plaintext, ciphertext] : vectors) {
    const auto encrypted = decryptWithRC4(plaintext, keyOf(key));
    ASSERT_TRUE(encrypted.has_value()) << encrypted.error();
    EXPECT_EQ(toHex(encrypted->view()), ciphertext);
  }
}

TEST(Rc4Test, EmptyDataAndBadKeys) {
  const std::string key(16, 'k');
  // Empty data with a valid key gives an empty result, not an error.
  const auto empty = decryptWithRC4("", keyOf(key));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // An empty key is refused with an error naming the RC4 cipher; 257 bytes is refused and 256, the
  // largest, is accepted.
  const auto noKey = decryptWithRC4("data", {});
  ASSERT_FALSE(noKey.has_value());
  EXPECT_TRUE(noKey.error().starts_with("failed to create RC4 cipher: ")) << noKey.error();
  EXPECT_FALSE(decryptWithRC4("data", keyOf(std::string(257, 'k'))).has_value());
  EXPECT_TRUE(decryptWithRC4("data", keyOf(std::string(256, 'k'))).has_value());
}

}  // namespace
}  // namespace nft
