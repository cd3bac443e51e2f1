#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nft {

/// Unsigned integers appended as the containers store them; the callers
/// have checked that `value` fits in `width` bytes.
inline void appendBigEndian(std::string& out, std::uint32_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline void appendLittleEndian(std::string& out, std::uint32_t value, int width) {
  for (int k = 0; k < width; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

/// `bytes` with the `removed` bytes at `at` replaced by `inserted`.
inline std::string spliced(std::string_view bytes, std::size_t at, std::size_t removed, std::string_view inserted) {
  std::string out(bytes.substr(0, at));
  out += inserted;
  out += bytes.substr(at + removed);
  return out;
}

}  // namespace nft
