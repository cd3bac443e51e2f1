#pragma once

// Arithmetic on polynomials over GF(2) modulo the CRC-32 polynomial P, in
// the bit-reflected form the CRC register uses: bit 31 is the coefficient
// of x^0 and bit 0 that of x^31. The register is such a remainder, and
// each zero byte fed to it multiplies it by x^8.

#include <cstdint>

namespace nft::crc32_polynomial {

inline constexpr std::uint32_t kReflectedP = 0xEDB88320u;  // P without its x^32 term
inline constexpr std::uint32_t kOne = 0x80000000u;         // x^0

constexpr std::uint32_t timesX(std::uint32_t a) { return (a & 1) ? (a >> 1) ^ kReflectedP : a >> 1; }

/// a·b mod P.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int power = 0; power < 32; ++power) {  // b holds x^power · b here
    if (a & (kOne >> power)) product ^= b;
    b = timesX(b);
  }
  return product;
}

/// x^n mod P, step by step: for the small powers the folding constants need.
constexpr std::uint32_t xToThe(unsigned n) {
  std::uint32_t power = kOne;
  for (unsigned k = 0; k < n; ++k) power = timesX(power);
  return power;
}

}  // namespace nft::crc32_polynomial
