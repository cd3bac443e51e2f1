#include "repair/gf16_bit_matrices.h"

#include "repair/gf16.h"

namespace nft::gf16 {
namespace {

// The block whose row i, bit j is bit (outShift + i) of columns[inShift + j].
std::uint64_t block(const std::uint16_t (&columns)[16], unsigned inShift, unsigned outShift) {
  std::uint64_t matrix = 0;
  for (unsigned i = 0; i < 8; ++i) {
    std::uint64_t row = 0;
    for (unsigned j = 0; j < 8; ++j) row |= static_cast<std::uint64_t>((columns[inShift + j] >> (outShift + i)) & 1u) << j;
    matrix |= row << (8 * (7 - i));
  }
  return matrix;
}

}  // namespace

BitMatrices bitMatrices(std::uint16_t factor) {
  // Column j is factor * x^j: what input bit j adds to the product.
  std::uint16_t columns[16];
  std::uint32_t column = factor;
  for (unsigned j = 0; j < 16; ++j) {
    columns[j] = static_cast<std::uint16_t>(column);
    column <<= 1;
    if (column & 0x10000) column ^= kPolynomial;
  }
  return BitMatrices{.lowToLow = block(columns, 0, 0),
                     .highToLow = block(columns, 8, 0),
                     .lowToHigh = block(columns, 0, 8),
                     .highToHigh = block(columns, 8, 8)};
}

}  // namespace nft::gf16
