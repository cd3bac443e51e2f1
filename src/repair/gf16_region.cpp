#include "repair/gf16_region.h"

#include "repair/gf16.h"
#include "repair/gf16_region_simd.h"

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

bool always() { return true; }

// The many-output form of a kernel that has none of its own: its
// many-source form once per output.
template <MultiplyAddManyKernel many>
void manyToManyBy(std::uint8_t* const* dsts, std::size_t outputs, const std::uint8_t* const* srcs,
                  const std::uint16_t* factors, std::size_t count, std::size_t length) {
  for (std::size_t j = 0; j < outputs; ++j) many(dsts[j], srcs, factors + j * count, count, length);
}

#if defined(__x86_64__)
// The processor's features are read once, before anything asks.
bool hasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// Also true only when the system saves the 512-bit registers.
bool hasAvx512bw() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
bool hasGfniAvx512() { return hasAvx512bw() && __builtin_cpu_supports("gfni"); }
#endif

struct Candidate {
  RegionKernel kernel;
  bool (*runsHere)() = nullptr;
};

// From slowest to fastest, as bench/gf16_bench measured them.
constexpr Candidate kCandidates[] = {
    {{"reference", &multiplyAddReference, &multiplyAddManyReference, &manyToManyBy<&multiplyAddManyReference>}, &always},
#if defined(__x86_64__)
    {{"ssse3", &multiplyAddSsse3, &multiplyAddManySsse3, &manyToManyBy<&multiplyAddManySsse3>}, &hasSsse3},
    {{"avx2", &multiplyAddAvx2, &multiplyAddManyAvx2, &manyToManyBy<&multiplyAddManyAvx2>}, &hasAvx2},
    {{"avx512bw", &multiplyAddAvx512, &multiplyAddManyAvx512, &manyToManyBy<&multiplyAddManyAvx512>},
     &hasAvx512bw},
    {{"gfni", &multiplyAddGfni, &multiplyAddManyGfni, &multiplyAddManyToManyGfni}, &hasGfniAvx512},
#endif
#if defined(__aarch64__)
    {{"neon", &multiplyAddNeon, &multiplyAddManyNeon, &manyToManyBy<&multiplyAddManyNeon>}, &always},
#endif
};

struct Available {
  std::array<RegionKernel, std::size(kCandidates)> kernels{};
  std::size_t count = 0;

  Available() {
    for (const Candidate& candidate : kCandidates) {
      if (candidate.runsHere()) kernels[count++] = candidate.kernel;
    }
  }
};

// Static storage, built on first use (thread-safely), so nothing allocates.
const Available& available() {
  static const Available found;
  return found;
}

}  // namespace

void multiplyAddReference(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  const SplitTables split(factor);
  for (std::size_t at = 0; at + 1 < length; at += 2) {
    const std::uint16_t product = split.low[src[at]] ^ split.high[src[at + 1]];
    dst[at] ^= static_cast<std::uint8_t>(product);
    dst[at + 1] ^= static_cast<std::uint8_t>(product >> 8);
  }
}

void multiplyAddManyReference(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                              std::size_t count, std::size_t length) {
  for (std::size_t k = 0; k < count; ++k) multiplyAddReference(dst, srcs[k], factors[k], length);
}

std::span<const RegionKernel> availableKernels() {
  const Available& found = available();
  return {found.kernels.data(), found.count};
}

const RegionKernel& regionKernel() {
  const Available& found = available();
  return found.kernels[found.count - 1];
}

}  // namespace nft::gf16
