#include "util/unicode.h"

namespace nft {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedRune decodeFirstRune(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1};

  std::size_t width;
  char32_t rune;
  char32_t minimum;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, rune = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, rune = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, rune = b0 & 0x07, minimum = 0x10000;
  } else {
    return {kInvalidRune, 1};
  }
  if (text.size() < width) return {kInvalidRune, 1};
  for (std::size_t i = 1; i < width; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!isContinuation(b)) return {kInvalidRune, 1};
    rune = (rune << 6) | (b & 0x3F);
  }
  const bool surrogate = rune >= 0xD800 && rune <= 0xDFFF;
  if (rune < minimum || rune > 0x10FFFF || surrogate) return {kInvalidRune, 1};
  return {rune, width};
}

DecodedRune decodeLastRune(std::string_view text) {
  // A rune is at most four bytes: find the last lead byte within reach and
  // accept it only if it decodes to exactly the bytes up to the end.
  const std::size_t end = text.size();
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > limit && isContinuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const DecodedRune decoded = decodeFirstRune(text.substr(start));
  if (decoded.rune != kInvalidRune && start + decoded.width == end) return decoded;
  return {kInvalidRune, 1};
}

bool isUnicodeSpace(char32_t rune) {
  switch (rune) {
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return (rune >= 0x0009 && rune <= 0x000D) || (rune >= 0x2000 && rune <= 0x200A);
  }
}

std::string_view trimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune first = decodeFirstRune(text);
    if (!isUnicodeSpace(first.rune)) break;
    text.remove_prefix(first.width);
  }
  while (!text.empty()) {
    const DecodedRune last = decodeLastRune(text);
    if (!isUnicodeSpace(last.rune)) break;
    text.remove_suffix(last.width);
  }
  return text;
}

}  // namespace nft
