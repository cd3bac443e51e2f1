// The block-file name scan against a slow reference written plainly here.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "blocks/block_name.h"

namespace {

// Decodes one UTF-8 character plainly; invalid bytes come back as -1, width 1.
long decodeAt(const std::string& s, std::size_t i, std::size_t& width) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  width = 1;
  if (b < 0x80) return b;
  int extra;
  long value;
  long minimum;
  // Lead bytes C2 to DF start two-byte forms, E0 to EF three-byte forms and F0 to F4 four-byte
  // forms; C0, C1 and F5 and up fall to -1. The minimum rejects overlong forms: E0 80 80 decodes
  // to 0, which is below 0x800, so it is invalid.
  if (b >= 0xC2 && b <= 0xDF) extra = 1, value = b & 0x1F, minimum = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) extra = 2, value = b & 0x0F, minimum = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) extra = 3, value = b & 0x07, minimum = 0x10000;
  else return -1;
  // The last continuation byte sits at i + extra, so that index must lie inside the string.
  if (i + extra >= s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return -1;
    value = value * 64 + (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  // Width stays 1 on every failure, so callers step over a bad lead byte on its own.
  width = static_cast<std::size_t>(extra) + 1;
  return value;
}

bool isSpace(long c) {
  const long spaces[] = {9, 10, 11, 12, 13, 32, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const long space : spaces) {
    if (c == space) return true;
  }
  return false;
}

// Skips white space; false when a line feed stands in the way.
bool skip(const std::string& s, std::size_t& i) {
  while (i < s.size()) {
    std::size_t width;
    const long c = decodeAt(s, i, width);
    // This is tested before isSpace, because a line feed is also in that list.
    if (c == '\n') return false;
    if (!isSpace(c)) return true;
    i += width;
  }
  return true;
}

std::optional<nft::BlockName> reference(const std::string& s) {
  if (s.compare(0, 6, "block_") != 0 || s.size() < 6) return std::nullopt;
  std::size_t i = 6;
  if (!skip(s, i)) return std::nullopt;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  __int128 value = 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Digits past 2^64 are still counted but no longer added, so the value stays well inside
    // __int128 and is still known to be out of range.
    if (value <= (static_cast<__int128>(1) << 64)) value = value * 10 + (s[i] - '0');
    ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (negative) value = -value;
  // The range is tested after the sign is applied, so -9223372036854775808 is accepted while the
  // same digits without the minus sign are not.
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  if (i >= s.size() || s[i] != '_') return std::nullopt;
  ++i;
  if (!skip(s, i)) return std::nullopt;
  std::string word;
  while (i < s.size()) {
    std::size_t width;
    // The word ends at the first white space. An invalid byte is copied alone, because isSpace
    // never matches -1.
    if (isSpace(decodeAt(s, i, width))) break;
    word += s.substr(i, width);
    i += width;
  }
  if (word.empty()) return std::nullopt;
  return nft::BlockName{static_cast<std::int64_t>(value), word};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const auto scanned = nft::scanBlockName(name);
  const auto expected = reference(name);
  // Both must accept the same names, and when they do, they must agree on index and type.
  if (scanned.has_value() != expected.has_value()) std::abort();
  if (scanned && (scanned->index != expected->index || scanned->blockType != expected->blockType)) std::abort();
  return 0;
}
