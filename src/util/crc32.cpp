#include "util/crc32.h"

#include <array>

#include "util/crc32_paths.h"
#include "util/crc32_polynomial.h"

namespace nft {

namespace {

namespace poly = crc32_polynomial;

// Chosen on the first call, once for the run.
Crc32Update fastest() {
  static const Crc32Update update = availableCrc32Paths().back().update;
  return update;
}

// kZeros[k] = x^(8·2^k) mod P: what 2^k zero bytes multiply the register by.
constexpr std::array<std::uint32_t, 64> makeZeroPowers() {
  std::array<std::uint32_t, 64> powers{};
  powers[0] = poly::xToThe(8);
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = poly::multiply(powers[k - 1], powers[k - 1]);
  return powers;
}

constexpr std::array<std::uint32_t, 64> kZeroPowers = makeZeroPowers();

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  Crc32 crc;
  crc.add(bytes);
  return crc.value();
}

void Crc32::add(std::span<const std::uint8_t> bytes) { state_ = fastest()(state_, bytes); }

void Crc32::add(std::string_view bytes) {
  add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A zero byte leaves nothing to add but multiplies the register by x^8, so
// `count` of them multiply it by x^(8·count): the product of the powers for
// the bits set in `count`.
void Crc32::addZeros(std::uint64_t count) {
  for (std::size_t k = 0; count != 0; ++k, count >>= 1) {
    if (count & 1) state_ = poly::multiply(state_, kZeroPowers[k]);
  }
}

}  // namespace nft
