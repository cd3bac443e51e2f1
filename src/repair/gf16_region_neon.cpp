// The shuffle kernel on arm64, whose every processor has NEON and its
// 16-entry table look-up (tbl), so no run-time check is needed.
#include "repair/gf16_region_simd.h"

#if defined(__aarch64__)

#include <arm_neon.h>
#include <cstddef>
#include <cstdint>

#include "repair/gf16_region_shuffle.h"

namespace nft::gf16 {
namespace {

// uzp gathers the even (low) and odd (high) bytes of two vectors; zip puts
// them back.
struct Neon {
  using Vec = uint8x16_t;
  static constexpr std::size_t kBytes = 16;
  static Vec load(const std::uint8_t* p) { return vld1q_u8(p); }
  static void store(std::uint8_t* p, Vec v) { vst1q_u8(p, v); }
  static Vec table(const std::uint8_t* bytes) { return vld1q_u8(bytes); }
  static Vec lookup(Vec table, Vec indices) { return vqtbl1q_u8(table, indices); }
  static Vec bitXor(Vec a, Vec b) { return veorq_u8(a, b); }
  static Vec lowNibbles(Vec v) { return vandq_u8(v, vdupq_n_u8(0x0F)); }
  static Vec highNibbles(Vec v) { return vshrq_n_u8(v, 4); }
  static void deinterleave(Vec a, Vec b, Vec& lo, Vec& hi) {
    lo = vuzp1q_u8(a, b);
    hi = vuzp2q_u8(a, b);
  }
  static void interleave(Vec lo, Vec hi, Vec& a, Vec& b) {
    a = vzip1q_u8(lo, hi);
    b = vzip2q_u8(lo, hi);
  }
};

}  // namespace

void multiplyAddNeon(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  shuffleMultiplyAdd<Neon>(dst, src, factor, length);
}

void multiplyAddManyNeon(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                         std::size_t count, std::size_t length) {
  shuffleMultiplyAddMany<Neon>(dst, srcs, factors, count, length);
}

}  // namespace nft::gf16

#endif
