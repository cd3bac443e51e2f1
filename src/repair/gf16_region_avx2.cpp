// The shuffle kernel on 256-bit vectors, for x86-64 processors with AVX2.
// Only this file is built for AVX2, and gf16_region.cpp calls it only on a
// processor that has it, so the program still runs on any x86-64.
#include "repair/gf16_region_simd.h"

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "repair/gf16_nibble_tables.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// Compiled under the target options, so that its instances are AVX2 code.
#include "repair/gf16_region_shuffle.h"

namespace nft::gf16 {
namespace {

// Packing and unpacking work within each 128-bit lane, so the low and high
// bytes come out in a lane-wise order that unpacking puts back exactly.
struct Avx2 {
  using Vec = __m256i;
  static constexpr std::size_t kBytes = 32;
  static Vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec table(const std::uint8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  static Vec lookup(Vec table, Vec indices) { return _mm256_shuffle_epi8(table, indices); }
  static Vec bitXor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec lowNibbles(Vec v) { return _mm256_and_si256(v, _mm256_set1_epi8(0x0F)); }
  static Vec highNibbles(Vec v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F)); }
  static void deinterleave(Vec a, Vec b, Vec& lo, Vec& hi) {
    const Vec lowBytes = _mm256_set1_epi16(0x00FF);
    lo = _mm256_packus_epi16(_mm256_and_si256(a, lowBytes), _mm256_and_si256(b, lowBytes));
    hi = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
  }
  static void interleave(Vec lo, Vec hi, Vec& a, Vec& b) {
    a = _mm256_unpacklo_epi8(lo, hi);
    b = _mm256_unpackhi_epi8(lo, hi);
  }
};

}  // namespace

void multiplyAddAvx2(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  shuffleMultiplyAdd<Avx2>(dst, src, factor, length);
}

void multiplyAddManyAvx2(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                         std::size_t count, std::size_t length) {
  shuffleMultiplyAddMany<Avx2>(dst, srcs, factors, count, length);
}

}  // namespace nft::gf16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
