/*
 * Checks the key chain and hex parsing of the extractor.
 * buildProgressiveDecryptionKeyWithOriginalMD5s walks ChainFixture's descriptions and digests up
 * to a chain position and returns a 16-byte key, or the fixed kInvalid text when anything it needs
 * is absent, out of range or not hex. cleanHexString turns spaced hex text into 16 bytes, or gives
 * a reason that names what it found.
 */
#include "chain/key_chain.h"

#include <gtest/gtest.h>

#include "support/hex.h"

namespace nft {
namespace {

using testing::toHex;

// Every failed derivation gives this one text whatever the cause, so the failure cases compare it
// exactly and cannot tell their causes apart.
constexpr std::string_view kInvalid = "NFTs cannot be extracted from the blockchain. Invalid original image";

// Copies as many bytes as the hex decodes to into a value-initialised digest, so input must decode
// to at most 16 bytes, and shorter input leaves zeros at the end.
Md5Digest digestOf(std::string_view hex) {
  Md5Digest digest{};
  const std::string bytes = testing::fromHex(hex);
  std::copy(bytes.begin(), bytes.end(), digest.begin());
  return digest;
}

// Worked by hand, byte by byte:
//   key(1) = D0
//   key(2) = D0 ^ M1 ^ D1 = f0e1d2c3 4b5a6978 78695a4b c3d2e1f0
//   key(3) = key(2) ^ M2 ^ D2 = e3d787bf d4e0b080 8fbfebdf b888dcf0
struct ChainFixture {
  // Description 1 is written with spaces between its groups, so the derivation must accept spaced
  // hex as cleanHexString does. Descriptions are keyed from position 0 and digests only from 1.
  DescriptionTable descriptions = {
      {0, "00112233445566778899aabbccddeeff"},
      {1, "0f0f 0f0f 0f0f 0f0f 0f0f 0f0f 0f0f 0f0f"},
      {2, "123456789ABCDEF0FEDCBA9876543210"},
  };
  DigestTable digests = {
      {1, digestOf("ffffffff00000000ffffffff00000000")},
      {2, digestOf("0102030405060708090a0b0c0d0e0f10")},
  };
};

TEST(KeyChainTest, MatchesTheChainWorkedByHand) {
  const ChainFixture chain;
  const std::pair<int, std::string> expected[] = {
      {1, "00112233445566778899aabbccddeeff"},
      {2, "f0e1d2c34b5a697878695a4bc3d2e1f0"},
      {3, "e3d787bfd4e0b0808fbfebdfb888dcf0"},
  };
  // Each position is derived from scratch rather than from the previous key, so position 3
  // exercises both chained steps in one call.
  for (const auto& [position, key] : expected) {
    const auto derived =
        buildProgressiveDecryptionKeyWithOriginalMD5s(chain.digests, chain.descriptions, position);
    ASSERT_TRUE(derived.has_value()) << position;
    EXPECT_EQ(toHex(*derived), key) << position;
  }
}

TEST(KeyChainTest, EveryByteOfAnEarlierDigestMatters) {
  ChainFixture chain;
  const auto before = buildProgressiveDecryptionKeyWithOriginalMD5s(chain.digests, chain.descriptions, 2);
  // Flips the lowest bit of the last byte of digest 1, which key(2) folds in, so the two keys must
  // differ.
  chain.digests[1][15] ^= 0x01;
  const auto after = buildProgressiveDecryptionKeyWithOriginalMD5s(chain.digests, chain.descriptions, 2);
  ASSERT_TRUE(before.has_value() && after.has_value());
  EXPECT_NE(*before, *after);
}

TEST(KeyChainTest, FailsWithTheFixedMessage) {
  const ChainFixture chain;
  ChainFixture noDigest;
  noDigest.digests.erase(1);
  ChainFixture noDescription;
  noDescription.descriptions.erase(1);
  ChainFixture badDescription;
  badDescription.descriptions[1] = "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0g";

  // 0 and -1 fall before the chain's start. 4 needs a description 3 that does not exist. Position
  // 2 fails without digest 1 or without description 1. The 'g' in description 1 makes position 3
  // fail, because position 3 reads that description.
  const std::tuple<const ChainFixture*, int> cases[] = {
      {&chain, 0}, {&chain, -1}, {&chain, 4}, {&noDigest, 2}, {&noDescription, 2}, {&badDescription, 3},
  };
  for (const auto& [fixture, position] : cases) {
    const auto derived = buildProgressiveDecryptionKeyWithOriginalMD5s(
        fixture->digests, fixture->descriptions, position);
    ASSERT_FALSE(derived.has_value()) << position;
    EXPECT_EQ(derived.error(), kInvalid);
  }
  // Position 1 needs only the original's description.
  EXPECT_TRUE(buildProgressiveDecryptionKeyWithOriginalMD5s({}, {{0, chain.descriptions.at(0)}}, 1));
}

TEST(CleanHexStringTest, DecodesOrSaysWhy) {
  // Spaces anywhere and mixed case are accepted; the bytes come back as lower-case hex.
  const auto decoded = cleanHexString(" 00ff 10Ab  ccdd eeff 0011 2233 4455 6677 ");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(toHex(*decoded), "00ff10abccddeeff0011223344556677");

  // Once the space is dropped, seven characters remain; the reason gives that count and the
  // cleaned text.
  const auto shortText = cleanHexString("0123 456");
  ASSERT_FALSE(shortText.has_value());
  EXPECT_EQ(shortText.error(), "expected 32 hex characters (16 bytes), got 7: 0123456");
  // Thirty-one hex digits and a tab make 32 characters. The tab is not stripped as a space is, so
  // the text fails as invalid hex rather than on its length.
  const auto tab = cleanHexString("0123456789abcdef0123456789abcde\t");
  ASSERT_FALSE(tab.has_value());
  EXPECT_TRUE(tab.error().starts_with("invalid hex string: ")) << tab.error();
}

}  // namespace
}  // namespace nft
