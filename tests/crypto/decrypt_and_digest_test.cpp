#include "crypto/decrypt_and_digest.h"

#include <gtest/gtest.h>
#include <random>

#include "support/chain_maker.h"
#include "support/hex.h"

namespace nft {
namespace {

using testing::fromHex;
using testing::toHex;

std::span<const std::uint8_t> keyOf(const std::string& key) { return testing::bytesOf(key); }

std::string digestHex(const Md5Digest& digest) { return toHex(std::span<const unsigned char>(digest)); }

TEST(DecryptAndDigestTest, KnownAnswersForBothHalves) {
  // RFC 6229, 128-bit key: decrypting zeros gives the key stream, at offsets
  // that fall in the first block, in stitched blocks and in the tail.
  const std::string key = fromHex("0102030405060708090a0b0c0d0e0f10");
  std::string stream(4112, '\0');
  ASSERT_TRUE(decryptAndDigest(stream, keyOf(key), reinterpret_cast<std::uint8_t*>(stream.data())).has_value());
  EXPECT_EQ(toHex(std::string_view(stream).substr(0, 16)), "9ac7cc9a609d1ef7b2932899cde41b97");
  EXPECT_EQ(toHex(std::string_view(stream).substr(240, 16)), "065902e4b620f6cc36c8589f66432f2b");
  EXPECT_EQ(toHex(std::string_view(stream).substr(4096, 16)), "a36a4c301ae8ac13610ccbc12256cacc");

  // RFC 1321: messages hidden under that key stream decrypt to themselves,
  // and their digest is the published one.
  const std::pair<std::string, std::string> messages[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [message, expected] : messages) {
    std::string hidden = message;
    for (std::size_t k = 0; k < hidden.size(); ++k) hidden[k] = static_cast<char>(hidden[k] ^ stream[k]);
    std::string plain(hidden.size(), '\0');
    const auto digest = decryptAndDigest(hidden, keyOf(key), reinterpret_cast<std::uint8_t*>(plain.data()));
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(plain, message);
    EXPECT_EQ(digestHex(*digest), expected) << message;
  }
}

TEST(DecryptAndDigestTest, AgreesWithOpenSslAtEveryLengthAndKeySize) {
  std::mt19937 random(6229);
  std::string data((2 << 20) + 200, '\0');
  for (char& byte : data) byte = static_cast<char>(random());
  for (const std::size_t keySize : {1, 5, 16, 256}) {
    std::string key(keySize, '\0');
    for (char& byte : key) byte = static_cast<char>(random());
    for (const std::size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, (2 << 20) + 133}) {
      const std::string_view encrypted = std::string_view(data).substr(7, length);
      std::string plain(length, '\0');
      const auto digest = decryptAndDigest(encrypted, keyOf(key), reinterpret_cast<std::uint8_t*>(plain.data()));
      ASSERT_TRUE(digest.has_value());
      const std::string expected = testing::referenceRc4(encrypted, key);
      EXPECT_EQ(plain, expected) << "key " << keySize << ", length " << length;
      EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(digest->data()), 16), testing::referenceMd5(expected))
          << "key " << keySize << ", length " << length;
    }
  }
  // In place, as the extraction stage may use it.
  std::string inPlace = data.substr(0, 4097);
  const auto digest = decryptAndDigest(inPlace, keyOf("k"), reinterpret_cast<std::uint8_t*>(inPlace.data()));
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(inPlace, testing::referenceRc4(data.substr(0, 4097), "k"));
}

TEST(DecryptAndDigestTest, PiecesGiveTheBytesAndDigestOfTheWhole) {
  std::mt19937 random(1321);
  std::string data((1 << 20) + 77, '\0');
  for (char& byte : data) byte = static_cast<char>(random());
  const std::string key = "0123456789abcdef";
  const std::string expected = testing::referenceRc4(data, key);
  // Piece sizes: one block, a few blocks, odd multiples, and a last piece
  // that is empty, shorter than a block, or the whole remainder.
  for (const std::size_t piece : {64, 128, 4096, 64 * 1001, 1 << 19}) {
    auto digest = DecryptingDigest::start(keyOf(key));
    ASSERT_TRUE(digest.has_value());
    std::string plain(data.size(), '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t done = 0;
    while (done < data.size()) {
      const std::size_t length = std::min(piece, data.size() - done);
      digest->update(in + done, out + done, length);
      done += length;
    }
    const Md5Digest sum = digest->finish();
    EXPECT_EQ(plain, expected) << "pieces of " << piece;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(sum.data()), 16), testing::referenceMd5(expected))
        << "pieces of " << piece;
  }
}

// A caller that breaks the rule of whole blocks gets a digest of no use,
// but every byte still decrypted right: a step that stitched the next block
// from a state whose i is not a multiple of 64 would read and swap the
// wrong words, and the bytes would differ.
TEST(DecryptAndDigestTest, PiecesOfAnyLengthStillDecryptEveryByte) {
  std::mt19937 random(4242);
  std::string data(5000, '\0');
  for (char& byte : data) byte = static_cast<char>(random());
  const std::string key = "0123456789abcdef";
  const std::string expected = testing::referenceRc4(data, key);
  for (const std::size_t piece : {1, 63, 200, 1000}) {
    auto digest = DecryptingDigest::start(keyOf(key));
    ASSERT_TRUE(digest.has_value());
    std::string plain(data.size(), '\0');
    for (std::size_t done = 0; done < data.size(); done += piece) {
      const std::size_t length = std::min(piece, data.size() - done);
      digest->update(reinterpret_cast<const std::uint8_t*>(data.data()) + done,
                     reinterpret_cast<std::uint8_t*>(plain.data()) + done, length);
    }
    EXPECT_EQ(plain, expected) << "pieces of " << piece;
  }
}

TEST(DecryptAndDigestTest, AnEmptyInputNeedsNoBuffer) {
  const auto digest = decryptAndDigest("", keyOf("key"), nullptr);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digestHex(*digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DecryptAndDigestTest, RefusesKeysRc4CannotTake) {
  std::uint8_t out[1];
  EXPECT_EQ(decryptAndDigest("x", {}, out).error(), "failed to create RC4 cipher: invalid key size 0");
  const std::string tooLong(257, 'k');
  EXPECT_FALSE(decryptAndDigest("x", keyOf(tooLong), out).has_value());
}

}  // namespace
}  // namespace nft
