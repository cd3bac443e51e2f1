#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nft {

/// One step of UTF-8 decoding. A byte that does not start a valid, shortest
/// encoding of a scalar value decodes as `kInvalidRune` with width 1.
struct DecodedRune {
  char32_t rune;
  std::size_t width;
};

inline constexpr char32_t kInvalidRune = 0xFFFFFFFF;

/// Decodes the rune at the start of `text` (which must not be empty).
DecodedRune decodeFirstRune(std::string_view text);
/// Decodes the rune that ends `text` (which must not be empty).
DecodedRune decodeLastRune(std::string_view text);

/// The Unicode white-space set: U+0009..U+000D, U+0020, U+0085, U+00A0,
/// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isUnicodeSpace(char32_t rune);

/// `text` without Unicode white space at either end. Trimming stops at a
/// byte that is not valid UTF-8.
std::string_view trimUnicodeSpace(std::string_view text);

/// The UTF-16 text `bytes` (little-endian unless `bigEndian`) as UTF-8, up
/// to its first NUL; a unit that is not part of a valid surrogate pair
/// becomes U+FFFD, and a last odd byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace nft
