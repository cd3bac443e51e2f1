/*
 * Builds a block's key by folding XORs of the learnt descriptions and digests from position 0
 * upward, failing with the chain's fixed message at the first gap.
 */
#include "chain/key_chain.h"

#include "util/failure.h"

namespace nft {

namespace {

void xorInto(KeyBytes& key, const std::array<std::uint8_t, 16>& operand) {
  for (std::size_t i = 0; i < key.size(); ++i) key[i] ^= operand[i];
}

std::unexpected<std::string> chainBroken() {
  return std::unexpected(std::string(kInvalidOriginalImage));
}

}  // namespace

std::expected<KeyBytes, std::string> buildProgressiveDecryptionKeyWithOriginalMD5s(
    const DigestTable& originalMD5s, const DescriptionTable& descriptions, int targetIndex) {
  if (targetIndex <= 0) return chainBroken();
  KeyBytes key{};
  for (int i = 0; i < targetIndex; ++i) {
    // Position 0 adds no digest, so key(2) = D(0) xor M(1) xor D(1).
    if (i > 0) {
      const auto digest = originalMD5s.find(i);
      if (digest == originalMD5s.end()) return chainBroken();
      xorInto(key, digest->second);
    }
    const auto description = descriptions.find(i);
    if (description == descriptions.end()) return chainBroken();
    const auto descriptionBytes = cleanHexString(description->second);
    // Returns the chain's message rather than the parse error, which would repeat the
    // description's digits.
    if (!descriptionBytes) return chainBroken();
    xorInto(key, *descriptionBytes);
  }
  return key;
}

}  // namespace nft
