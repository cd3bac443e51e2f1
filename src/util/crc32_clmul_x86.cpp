#include "util/crc32_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "util/crc32_polynomial.h"

// CRC-32 by folding with carry-less multiplication.
//
// The CRC of a message is the message, read as a polynomial over GF(2),
// times x^32 modulo P. A 128-bit piece A that stands D bits before the end
// of what is being reduced contributes A·x^D, and A·x^D ≡ A_hi·(x^(D+64)
// mod P) + A_lo·(x^D mod P) modulo P: two 64×32-bit carry-less products
// that together are at most 96 bits long, which added onto the 128 bits D
// further on leave the remainder unchanged. Folding so keeps a few 128-bit
// accumulators, each taking every fourth piece, independent of each other
// so that the multiplier's latency overlaps; at the end they are folded
// into one, which is reduced to 64 bits and then, by Barrett reduction,
// to the 32-bit remainder.
//
// Bytes are in the reflected order (the first byte's lowest bit is the
// highest power), so the halves and the shifts run the other way round, and
// every constant is shifted left by one bit: the product of two reflected
// 64-bit values comes out one bit short of where a reflected 128-bit value
// would put it.

namespace nft {

namespace {

namespace poly = crc32_polynomial;

// x^bits mod P, reflected and shifted as the multiplications want it.
constexpr long long foldFactor(unsigned bits) { return static_cast<long long>(std::uint64_t{poly::xToThe(bits)} << 1); }

constexpr std::uint64_t reflect33(std::uint64_t value) {
  std::uint64_t reflected = 0;
  for (int bit = 0; bit < 33; ++bit) reflected |= ((value >> bit) & 1) << (32 - bit);
  return reflected;
}

// floor(x^64 / P), by long division in the ordinary bit order, then reflected.
constexpr std::uint64_t barrettQuotient() {
  constexpr std::uint64_t kP = 0x104C11DB7;
  std::uint64_t quotient = 1;
  std::uint64_t remainder = kP ^ (std::uint64_t{1} << 32);  // x^32 - P
  for (int step = 0; step < 32; ++step) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >> 32) {
      quotient |= 1;
      remainder ^= kP;
    }
  }
  return reflect33(quotient);
}

constexpr long long kBarrettQuotient = static_cast<long long>(barrettQuotient());
constexpr long long kReflectedP33 = static_cast<long long>((std::uint64_t{poly::kReflectedP} << 1) | 1);

// The figures every carry-less CRC-32 uses, as a check on the derivation.
static_assert(foldFactor(544) == 0x154442bd4 && foldFactor(480) == 0x1c6e41596);
static_assert(foldFactor(160) == 0x1751997d0 && foldFactor(96) == 0x0ccaa009e && foldFactor(64) == 0x163cd6124);
static_assert(kBarrettQuotient == 0x1f7011641 && kReflectedP33 == 0x1db710641);

#define NFT_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define NFT_CLMUL512_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1")))

// The pair of factors that moves a 128-bit piece `distance` bits further
// on: the low (first) half takes the larger power.
NFT_CLMUL_TARGET __m128i foldFactors(unsigned distance) {
  return _mm_set_epi64x(foldFactor(distance - 32), foldFactor(distance + 32));
}

NFT_CLMUL_TARGET __m128i load128(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

NFT_CLMUL_TARGET inline __m128i fold128(__m128i accumulator, __m128i next, __m128i factors) {
  const __m128i first = _mm_clmulepi64_si128(accumulator, factors, 0x00);
  const __m128i second = _mm_clmulepi64_si128(accumulator, factors, 0x11);
  return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

// The register the 128 bits of `value` leave: 128 → 96 → 64 bits by
// folding, then 32 by Barrett reduction.
NFT_CLMUL_TARGET std::uint32_t reduce128(__m128i value) {
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i folded = _mm_clmulepi64_si128(value, foldFactors(128), 0x10);  // first 64 bits × x^96
  value = _mm_xor_si128(_mm_srli_si128(value, 8), folded);
  folded = _mm_srli_si128(value, 4);
  value = _mm_clmulepi64_si128(_mm_and_si128(value, low32), _mm_cvtsi64_si128(foldFactor(64)), 0x00);
  value = _mm_xor_si128(value, folded);
  // Barrett: q = floor(v / P) from the top 32 bits and x^64 / P, then v - q·P.
  const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kReflectedP33);
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(value, low32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(value, quotient), 1));
}

// Folds the 16-byte pieces from `at` onto `accumulator`, then reduces it
// and takes the last bytes (fewer than 16) the portable way.
NFT_CLMUL_TARGET std::uint32_t finish128(__m128i accumulator, const std::uint8_t* at, std::size_t left) {
  const __m128i by128 = foldFactors(128);
  for (; left >= 16; left -= 16, at += 16) accumulator = fold128(accumulator, load128(at), by128);
  return crc32SliceBy8(reduce128(accumulator), std::span(at, left));
}

NFT_CLMUL512_TARGET inline __m512i fold512(__m512i accumulator, __m512i next, __m512i factors) {
  const __m512i first = _mm512_clmulepi64_epi128(accumulator, factors, 0x00);
  const __m512i second = _mm512_clmulepi64_epi128(accumulator, factors, 0x11);
  return _mm512_ternarylogic_epi64(first, second, next, 0x96);  // three-way xor
}

NFT_CLMUL512_TARGET __m512i load512(const std::uint8_t* at) { return _mm512_loadu_si512(at); }

// foldFactors in each 128-bit lane.
NFT_CLMUL512_TARGET __m512i foldFactors512(unsigned distance) {
  const long long low = foldFactor(distance + 32);
  const long long high = foldFactor(distance - 32);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// The zero-masked form, because the plain one (and the cast) start from an
// undefined register that trips GCC 12's maybe-uninitialized warning.
template <int kIndex>
NFT_CLMUL512_TARGET __m128i lane(__m512i value) {
  return _mm512_maskz_extracti32x4_epi32(0xF, value, kIndex);
}

// One 512-bit accumulator folded into the 128 bits of its last lane.
NFT_CLMUL512_TARGET __m128i foldLanes(__m512i accumulator) {
  // Lanes 0, 1 and 2 stand 384, 256 and 128 bits before lane 3.
  const __m512i factors = _mm512_set_epi64(0, 0, foldFactor(96), foldFactor(160), foldFactor(224), foldFactor(288),
                                           foldFactor(352), foldFactor(416));
  const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(accumulator, factors, 0x00),
                                         _mm512_clmulepi64_epi128(accumulator, factors, 0x11));
  const __m128i sum01 = _mm_xor_si128(lane<0>(moved), lane<1>(moved));
  return _mm_ternarylogic_epi64(sum01, lane<2>(moved), lane<3>(accumulator), 0x96);
}

}  // namespace

bool crc32ClmulSupported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool crc32Clmul512Supported() {
  return crc32ClmulSupported() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq");
}

// Four 128-bit accumulators, 64 bytes a round.
NFT_CLMUL_TARGET std::uint32_t crc32Clmul(std::uint32_t state, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 64) return crc32SliceBy8(state, bytes);
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  __m128i a0 = _mm_xor_si128(load128(at), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i a1 = load128(at + 16);
  __m128i a2 = load128(at + 32);
  __m128i a3 = load128(at + 48);
  at += 64;
  left -= 64;
  const __m128i by512 = foldFactors(512);
  for (; left >= 64; left -= 64, at += 64) {
    a0 = fold128(a0, load128(at), by512);
    a1 = fold128(a1, load128(at + 16), by512);
    a2 = fold128(a2, load128(at + 32), by512);
    a3 = fold128(a3, load128(at + 48), by512);
  }
  const __m128i by128 = foldFactors(128);
  const __m128i folded = fold128(fold128(fold128(a0, a1, by128), a2, by128), a3, by128);
  return finish128(folded, at, left);
}

// Four 512-bit accumulators, 256 bytes a round.
NFT_CLMUL512_TARGET std::uint32_t crc32Clmul512(std::uint32_t state, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 256) return crc32Clmul(state, bytes);
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  __m512i a0 = _mm512_xor_si512(load512(at), _mm512_maskz_set1_epi32(0x1, static_cast<int>(state)));
  __m512i a1 = load512(at + 64);
  __m512i a2 = load512(at + 128);
  __m512i a3 = load512(at + 192);
  at += 256;
  left -= 256;
  const __m512i by2048 = foldFactors512(2048);
  for (; left >= 256; left -= 256, at += 256) {
    a0 = fold512(a0, load512(at), by2048);
    a1 = fold512(a1, load512(at + 64), by2048);
    a2 = fold512(a2, load512(at + 128), by2048);
    a3 = fold512(a3, load512(at + 192), by2048);
  }
  const __m512i by512 = foldFactors512(512);
  __m512i folded = fold512(fold512(fold512(a0, a1, by512), a2, by512), a3, by512);
  for (; left >= 64; left -= 64, at += 64) folded = fold512(folded, load512(at), by512);
  return finish128(foldLanes(folded), at, left);
}

}  // namespace nft

#endif
