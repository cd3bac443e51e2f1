#include "repair/gf16.h"

#include "repair/gf16_region.h"

#include <array>

namespace nft::gf16 {
namespace {

// Logarithms and antilogarithms to the base 2. The antilogarithms run twice
// round the group so that the sum of two logarithms indexes them directly.
struct Tables {
  std::array<std::uint16_t, 65536> log{};
  std::array<std::uint16_t, 2 * kOrder> exp{};

  Tables() {
    std::uint32_t element = 1;
    for (std::uint32_t n = 0; n < kOrder; ++n) {
      exp[n] = static_cast<std::uint16_t>(element);
      exp[n + kOrder] = static_cast<std::uint16_t>(element);
      log[element] = static_cast<std::uint16_t>(n);
      element <<= 1;
      if (element & 0x10000) element ^= kPolynomial;
    }
  }
};

// Built once, on first use; the language makes the first use thread-safe.
// Static storage, so that no allocation can fail.
const Tables& tables() {
  static const Tables built;
  return built;
}

}  // namespace

std::uint16_t multiply(std::uint16_t a, std::uint16_t b) {
  if (a == 0 || b == 0) return 0;
  const Tables& t = tables();
  return t.exp[t.log[a] + t.log[b]];
}

std::uint16_t power(std::uint16_t base, std::uint64_t exponent) {
  if (exponent == 0) return 1;
  if (base == 0) return 0;
  return exp2(static_cast<std::uint64_t>(tables().log[base]) * (exponent % kOrder));
}

std::uint16_t inverse(std::uint16_t a) {
  if (a == 0) return 0;
  const Tables& t = tables();
  return t.exp[(kOrder - t.log[a]) % kOrder];
}

std::uint16_t exp2(std::uint64_t exponent) { return tables().exp[exponent % kOrder]; }

std::uint16_t log2(std::uint16_t a) { return tables().log[a]; }

void multiplyAdd(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  if (factor == 0 || length == 0) return;
  regionKernel().single(dst, src, factor, length);
}

void multiplyAddMany(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                     std::size_t count, std::size_t length) {
  if (count == 0 || length == 0) return;
  regionKernel().many(dst, srcs, factors, count, length);
}

void multiplyAddManyToMany(std::uint8_t* const* dsts, std::size_t outputs, const std::uint8_t* const* srcs,
                           const std::uint16_t* factors, std::size_t count, std::size_t length) {
  if (outputs == 0 || count == 0 || length == 0) return;
  regionKernel().manyToMany(dsts, outputs, srcs, factors, count, length);
}

}  // namespace nft::gf16
