// The key chain on random tables, checked against plain xor; hex decoding
// against the hex-description test; RC4 applied twice gives the input back.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chain/hex_key.h"
#include "chain/key_chain.h"
#include "crypto/rc4.h"
#include "image/description/hex_description.h"

namespace {

// Takes bytes from the front of the input.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    // Once the input runs out, every byte reads as 0, so short inputs still build tables.
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string text(std::size_t length) {
    length = std::min(length, size);
    std::string out(reinterpret_cast<const char*>(data), length);
    data += length, size -= length;
    return out;
  }
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  nft::DescriptionTable descriptions;
  nft::DigestTable digests;
  // There are up to 7 entries, each at a position from 0 to 6.
  const int entries = in.byte() % 8;
  for (int i = 0; i < entries; ++i) {
    const int position = in.byte() % 7;
    if (in.byte() % 2 == 0) {
      descriptions[position] = in.text(in.byte() % 48);
    } else {
      // The digest is zeroed first, so one read short of 16 bytes ends in zeros.
      nft::Md5Digest digest{};
      const std::string bytes = in.text(16);
      std::memcpy(digest.data(), bytes.data(), bytes.size());
      digests[position] = digest;
    }
  }
  const int target = static_cast<int>(in.byte() % 8) - 1;

  // Hex decoding succeeds exactly for hex descriptions.
  for (const auto& [position, text] : descriptions) {
    if (nft::cleanHexString(text).has_value() != nft::isValidHexString(text)) std::abort();
  }

  const auto key = nft::buildProgressiveDecryptionKeyWithOriginalMD5s(digests, descriptions, target);
  if (key) {
    nft::KeyBytes expected{};
    // Over each position below target, xor in its hex-decoded description and, from position 1 on,
    // its digest. For target 2 that gives desc0 ^ digest1 ^ desc1, and for target 0 or -1 the key
    // is all zeros.
    for (int i = 0; i < target; ++i) {
      if (i > 0) {
        for (int b = 0; b < 16; ++b) expected[b] ^= digests.at(i)[b];
      }
      std::string digits;
      // Spaces are dropped, and the first 32 digits are taken as 16 bytes, high digit first.
      for (const char c : descriptions.at(i)) {
        if (c != ' ') digits += c;
      }
      for (int b = 0; b < 16; ++b) {
        expected[b] ^= static_cast<std::uint8_t>(hexValue(digits[2 * b]) * 16 + hexValue(digits[2 * b + 1]));
      }
    }
    if (*key != expected) std::abort();
  }

  // Encrypting what was encrypted gives the input back.
  const std::string rc4Key = in.text(1 + in.byte() % 32);
  const std::string message = in.text(in.size);
  if (rc4Key.empty()) return 0;
  const std::span<const std::uint8_t> keyBytes(reinterpret_cast<const std::uint8_t*>(rc4Key.data()),
                                               rc4Key.size());
  // RC4 xors the data with a keystream fixed by the key, so a second pass restores the message.
  const auto once = nft::decryptWithRC4(message, keyBytes);
  if (!once) std::abort();
  const auto twice = nft::decryptWithRC4(once->view(), keyBytes);
  if (!twice || twice->view() != message) std::abort();
  return 0;
}
