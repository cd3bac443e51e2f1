/*
 * Turns a hex description into the 16 key bytes: spaces are dropped first, then the length is
 * checked, then each digit pair is decoded, and the first bad character is reported by its byte
 * value.
 */
#include "chain/hex_key.h"

#include <optional>

#include "util/hex.h"

namespace nft {

namespace {

std::string invalidByte(char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  // Shows the offending byte as two uppercase hex digits, so 'g' (0x67) gives "invalid byte 0x67".
  return std::string("invalid hex string: invalid byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

}  // namespace

std::expected<KeyBytes, std::string> cleanHexString(std::string_view hexStr) {
  std::string digits;
  digits.reserve(hexStr.size());
  for (const char c : hexStr) {
    if (c != ' ') digits.push_back(c);
  }
  KeyBytes key{};
  // Only U+0020 is removed, so a tab or dash still counts toward the length and, if the length is
  // right, fails as an invalid byte.
  if (digits.size() != key.size() * 2) {
    return std::unexpected("expected 32 hex characters (16 bytes), got " +
                           std::to_string(digits.size()) + ": " + digits);
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::optional<std::uint8_t> high = hexDigitValue(digits[2 * i]);
    const std::optional<std::uint8_t> low = hexDigitValue(digits[2 * i + 1]);
    if (!high) return std::unexpected(invalidByte(digits[2 * i]));
    if (!low) return std::unexpected(invalidByte(digits[2 * i + 1]));
    key[i] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return key;
}

}  // namespace nft
