#pragma once

#include <cstddef>
#include <cstdint>

namespace nft::gf16 {

/// The products of one factor with every value of each 4-bit piece of a
/// word, split into the low and the high byte of the product. Multiplying by
/// a factor is linear over GF(2), so factor * w is the XOR of the four
/// entries its nibbles pick: sixteen-entry tables are what a byte shuffle
/// (pshufb, tbl) looks up in one instruction.
///
/// Trivial on purpose (no member initializers): the vector kernels are
/// compiled with wider instructions, and a constructor they emitted could be
/// the copy the linker keeps for every caller.
struct NibbleTables {
  /// [piece][nibble]: piece 0 is bits 0-3 of the word, piece 3 bits 12-15.
  alignas(16) std::uint8_t low[4][16];
  alignas(16) std::uint8_t high[4][16];
};

/// The tables of `factor`, built from its products with x^0..x^15 by
/// shifting and reducing, so without the logarithm tables.
NibbleTables nibbleTables(std::uint16_t factor);

/// dst ^= factor * src, one word at a time through the tables of `factor`;
/// the vector kernels hand it the words that do not fill a vector.
void multiplyAddNibbles(std::uint8_t* dst, const std::uint8_t* src, const NibbleTables& tables, std::size_t length);

}  // namespace nft::gf16
