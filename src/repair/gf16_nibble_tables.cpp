/*
 * Builds, for one factor, the product tables of each 4-bit piece of a word, then uses them to add
 * factor times each source word into the destination. The running basis factor * x^bit carries
 * across all four pieces, so piece p starts at factor * x^(4p).
 */
#include "repair/gf16_nibble_tables.h"

#include "repair/gf16.h"

namespace nft::gf16 {
namespace {

// Multiplies by x: shift left, and reduce when bit 16 is set, so 0x8000 becomes 0x10000 ^ 0x1100B
// = 0x100B.
std::uint16_t timesX(std::uint16_t a) {
  std::uint32_t shifted = static_cast<std::uint32_t>(a) << 1;
  if (shifted & 0x10000) shifted ^= kPolynomial;
  return static_cast<std::uint16_t>(shifted);
}

}  // namespace

NibbleTables nibbleTables(std::uint16_t factor) {
  NibbleTables tables{};
  std::uint16_t basis = factor;  // factor * x^bit, for bit counting up from 0
  for (unsigned piece = 0; piece < 4; ++piece) {
    // Each entry is an earlier one plus the product with its top bit.
    std::uint16_t products[16] = {};
    for (unsigned bit = 0; bit < 4; ++bit) {
      const unsigned top = 1u << bit;
      // With bit 1 (top 2), entries 2 and 3 are entries 0 and 1 XOR factor * x.
      for (unsigned nibble = top; nibble < 2 * top; ++nibble) {
        products[nibble] = static_cast<std::uint16_t>(products[nibble - top] ^ basis);
      }
      basis = timesX(basis);
    }
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
      tables.low[piece][nibble] = static_cast<std::uint8_t>(products[nibble]);
      tables.high[piece][nibble] = static_cast<std::uint8_t>(products[nibble] >> 8);
    }
  }
  return tables;
}

void multiplyAddNibbles(std::uint8_t* dst, const std::uint8_t* src, const NibbleTables& tables,
                        std::size_t length) {
  // A trailing odd byte is left untouched.
  for (std::size_t at = 0; at + 1 < length; at += 2) {
    const unsigned lo = src[at];
    const unsigned hi = src[at + 1];
    dst[at] ^= tables.low[0][lo & 15] ^ tables.low[1][lo >> 4] ^ tables.low[2][hi & 15] ^ tables.low[3][hi >> 4];
    dst[at + 1] ^=
        tables.high[0][lo & 15] ^ tables.high[1][lo >> 4] ^ tables.high[2][hi & 15] ^ tables.high[3][hi >> 4];
  }
}

}  // namespace nft::gf16
