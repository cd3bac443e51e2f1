// The shuffle kernel on 512-bit vectors, for x86-64 processors with
// AVX-512BW (byte shuffles and packs on the full width). Only this file is
// built for it, and gf16_region.cpp calls it only on a processor that has
// it, so the program still runs on any x86-64.
#include "repair/gf16_region_simd.h"

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "repair/gf16_nibble_tables.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
// Compiled under the target options, so that its instances are AVX-512 code.
#include "repair/gf16_region_shuffle.h"

namespace nft::gf16 {
namespace {

// Packing and unpacking work within each 128-bit lane, so the low and high
// bytes come out in a lane-wise order that unpacking puts back exactly.
struct Avx512 {
  using Vec = __m512i;
  static constexpr std::size_t kBytes = 64;
  static Vec load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static void store(std::uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  // The zero-masked broadcast: g++ 12 takes the plain one's undefined
  // upper lanes for a use of an uninitialised variable.
  static Vec table(const std::uint8_t* bytes) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  static Vec lookup(Vec table, Vec indices) { return _mm512_shuffle_epi8(table, indices); }
  static Vec bitXor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
  static Vec lowNibbles(Vec v) { return _mm512_and_si512(v, _mm512_set1_epi8(0x0F)); }
  static Vec highNibbles(Vec v) { return _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F)); }
  static void deinterleave(Vec a, Vec b, Vec& lo, Vec& hi) {
    const Vec lowBytes = _mm512_set1_epi16(0x00FF);
    lo = _mm512_packus_epi16(_mm512_and_si512(a, lowBytes), _mm512_and_si512(b, lowBytes));
    hi = _mm512_packus_epi16(_mm512_srli_epi16(a, 8), _mm512_srli_epi16(b, 8));
  }
  static void interleave(Vec lo, Vec hi, Vec& a, Vec& b) {
    a = _mm512_unpacklo_epi8(lo, hi);
    b = _mm512_unpackhi_epi8(lo, hi);
  }
};

}  // namespace

void multiplyAddAvx512(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  shuffleMultiplyAdd<Avx512>(dst, src, factor, length);
}

void multiplyAddManyAvx512(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                           std::size_t count, std::size_t length) {
  shuffleMultiplyAddMany<Avx512>(dst, srcs, factors, count, length);
}

}  // namespace nft::gf16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
