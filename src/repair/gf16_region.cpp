#include "repair/gf16_region.h"

#include "repair/gf16.h"

#include <array>

namespace nft::gf16 {
namespace {

// A word w is lo + 256 * hi, and multiplying by a factor is linear over
// GF(2), so factor * w = factor * lo ^ factor * (hi << 8): one look-up in
// each of two tables of 256 instead of a logarithm per word.
struct SplitTables {
  std::array<std::uint16_t, 256> low{};
  std::array<std::uint16_t, 256> high{};

  explicit SplitTables(std::uint16_t factor) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      low[byte] = multiply(factor, static_cast<std::uint16_t>(byte));
      high[byte] = multiply(factor, static_cast<std::uint16_t>(byte << 8));
    }
  }
};

}  // namespace

void multiplyAddReference(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  const SplitTables split(factor);
  for (std::size_t at = 0; at + 1 < length; at += 2) {
    const std::uint16_t product = split.low[src[at]] ^ split.high[src[at + 1]];
    dst[at] ^= static_cast<std::uint8_t>(product);
    dst[at + 1] ^= static_cast<std::uint8_t>(product >> 8);
  }
}

MultiplyAddKernel multiplyAddKernel() {
  // Only the portable kernel so far; a processor-specific one is picked here.
  return &multiplyAddReference;
}

}  // namespace nft::gf16
