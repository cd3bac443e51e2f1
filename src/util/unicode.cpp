/*
 * Decodes UTF-8 one scalar value at a time from the front or the back, trims Unicode white space
 * with those two decoders, and converts UTF-16 bytes to UTF-8. decodeFirstRune is the strict step
 * the others rely on: each bad byte comes back as kInvalidRune with width 1, so a caller can skip
 * it or stop there.
 */
#include "util/unicode.h"

namespace nft {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

constexpr char32_t kReplacement = 0xFFFD;

// Writes one value in 1 to 4 bytes chosen by its size: U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | rune >> 6);
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | rune >> 12);
    out += static_cast<char>(0x80 | (rune >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | rune >> 18);
    out += static_cast<char>(0x80 | (rune >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (rune >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

}  // namespace

DecodedRune decodeFirstRune(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1};

  std::size_t width;
  char32_t rune;
  char32_t minimum;
  // Lead bytes C0, C1 and F5 to FF can start only overlong or out-of-range forms, so they fail at
  // once; `minimum` catches the other overlong forms, such as E0 80 80 decoding to 0.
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
  // A four-byte rune's lead byte sits at end-4, so the scan goes no further back: for "a" followed
  // by E2 82 AC it stops at index 1 and decodes three bytes.
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > limit && isContinuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const DecodedRune decoded = decodeFirstRune(text.substr(start));
  // A stray continuation byte, or a rune followed by extra continuation bytes, fails this test and
  // comes back as one invalid byte.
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
    // kInvalidRune is no space, so trimming stops at an invalid byte from either side.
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

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  const std::size_t units = bytes.size() / 2;
  auto unitAt = [&](std::size_t k) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[2 * k]);
    const auto second = static_cast<unsigned char>(bytes[2 * k + 1]);
    return bigEndian ? char32_t(first) << 8 | second : char32_t(second) << 8 | first;
  };
  std::string out;
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t unit = unitAt(k);
    if (unit == 0) break;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // A high surrogate pairs only with a following low one: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = U+1F600.
    if (high && k + 1 < units && unitAt(k + 1) >= 0xDC00 && unitAt(k + 1) <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(k + 1) - 0xDC00));
      ++k;
    } else {
      // An unpaired surrogate cannot be encoded in UTF-8, so it becomes U+FFFD.
      appendUtf8(out, high || low ? kReplacement : unit);
    }
  }
  return out;
}

}  // namespace nft
