#pragma once

#include <cstddef>
#include <cstdint>

namespace nft::par2 {

// PAR2 stores every integer little-endian, whatever the machine.

inline std::uint64_t readLittleEndian(const std::uint8_t* at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | at[i];
  return value;
}

inline void writeLittleEndian(std::uint8_t* at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

}  // namespace nft::par2
