/*
 * Checks whether a text is exactly 32 hex digits once spaces are skipped.
 */
#include "image/description/hex_description.h"

namespace nft {

namespace {
constexpr std::size_t kHexDescriptionDigits = 32;
}  // namespace

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isValidHexString(std::string_view text) {
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    // Fails at the first non-hex byte or at the 33rd digit, without reading further.
    if (!isHexDigit(c) || ++digits > kHexDescriptionDigits) return false;
  }
  return digits == kHexDescriptionDigits;
}

}  // namespace nft
