#pragma once

#include <cstdint>
#include <string_view>

namespace nft {

/// Unsigned integers read from untrusted bytes. Callers check the bounds
/// first; these only assemble the bytes.
inline std::uint32_t readBigEndian(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int k = 0; k < width; ++k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

inline std::uint32_t readLittleEndian(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

}  // namespace nft
