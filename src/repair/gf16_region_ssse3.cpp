// The shuffle kernel on 128-bit vectors, for x86-64 processors with SSSE3.
// Only this file is built for SSSE3, and gf16_region.cpp calls it only on a
// processor that has it, so the program still runs on any x86-64.
#include "repair/gf16_region_simd.h"

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "repair/gf16_nibble_tables.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
// Compiled under the target options, so that its instances are SSSE3 code.
#include "repair/gf16_region_shuffle.h"

namespace nft::gf16 {
namespace {

// Two vectors of words become one of low bytes and one of high bytes by
// packing; unpacking undoes it.
struct Ssse3 {
  using Vec = __m128i;
  static constexpr std::size_t kBytes = 16;
  static Vec load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec table(const std::uint8_t* bytes) { return load(bytes); }
  static Vec lookup(Vec table, Vec indices) { return _mm_shuffle_epi8(table, indices); }
  static Vec bitXor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec lowNibbles(Vec v) { return _mm_and_si128(v, _mm_set1_epi8(0x0F)); }
  static Vec highNibbles(Vec v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)); }
  static void deinterleave(Vec a, Vec b, Vec& lo, Vec& hi) {
    const Vec lowBytes = _mm_set1_epi16(0x00FF);
    lo = _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    hi = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
  }
  static void interleave(Vec lo, Vec hi, Vec& a, Vec& b) {
    a = _mm_unpacklo_epi8(lo, hi);
    b = _mm_unpackhi_epi8(lo, hi);
  }
};

}  // namespace

void multiplyAddSsse3(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  shuffleMultiplyAdd<Ssse3>(dst, src, factor, length);
}

void multiplyAddManySsse3(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                          std::size_t count, std::size_t length) {
  shuffleMultiplyAddMany<Ssse3>(dst, srcs, factors, count, length);
}

}  // namespace nft::gf16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
