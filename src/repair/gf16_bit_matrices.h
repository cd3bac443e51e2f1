#pragma once

#include <cstdint>

namespace nft::gf16 {

/// Multiplying by a factor is linear over GF(2), so it is a 16 x 16 bit
/// matrix, here cut into four 8 x 8 blocks: what each byte of a word adds
/// to each byte of its product. Each block is in the layout of the x86
/// GF2P8AFFINEQB instruction (row i, the product's bit i, in byte 7 - i;
/// bit j of a row takes the input's bit j), which applies one to every byte
/// of a vector in a single step.
///
/// Trivial on purpose, as NibbleTables is: the kernels that use it are
/// compiled with wider instructions.
struct BitMatrices {
  std::uint64_t lowToLow;
  std::uint64_t highToLow;
  std::uint64_t lowToHigh;
  std::uint64_t highToHigh;
};

/// The blocks of `factor`, from its products with x^0..x^15.
BitMatrices bitMatrices(std::uint16_t factor);

}  // namespace nft::gf16
