// The bit-matrix kernel, for x86-64 processors with GFNI and AVX-512BW:
// multiplying by a factor is a 16 x 16 bit matrix over GF(2), cut into
// four 8 x 8 blocks that GF2P8AFFINEQB applies to 64 bytes in one step, so
// 64 words split into their low and high bytes take four such steps and two
// three-way XORs, against the shuffle kernel's nibble splitting, sixteen
// look-ups and their XORs. Only this file is built for those instructions,
// and gf16_region.cpp calls it only on a processor that has them.
#include "repair/gf16_region_simd.h"

#if defined(__x86_64__)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>
#include <vector>

#include "repair/gf16_bit_matrices.h"
#include "repair/gf16_region.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,gfni"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,gfni")
#endif

namespace nft::gf16 {
namespace {

constexpr std::size_t kVector = 64;

struct Blocks {
  __m512i lowToLow, highToLow, lowToHigh, highToHigh;
};

inline Blocks broadcast(const BitMatrices& m) {
  return {_mm512_set1_epi64(static_cast<long long>(m.lowToLow)), _mm512_set1_epi64(static_cast<long long>(m.highToLow)),
          _mm512_set1_epi64(static_cast<long long>(m.lowToHigh)),
          _mm512_set1_epi64(static_cast<long long>(m.highToHigh))};
}

// Two vectors of words as one of their low bytes and one of their high
// bytes, and back. Packing and unpacking work within each 128-bit lane, so
// the bytes come out in a lane-wise order that unpacking puts back exactly.
inline void deinterleave(__m512i a, __m512i b, __m512i& lo, __m512i& hi) {
  const __m512i lowBytes = _mm512_set1_epi16(0x00FF);
  lo = _mm512_packus_epi16(_mm512_and_si512(a, lowBytes), _mm512_and_si512(b, lowBytes));
  hi = _mm512_packus_epi16(_mm512_srli_epi16(a, 8), _mm512_srli_epi16(b, 8));
}

// The products of 64 words, given as their low and high bytes, XORed into
// the sums of the low and high bytes: each byte of a product is what the
// low byte and the high byte add to it, one step each.
inline void addProducts(__m512i& sumLo, __m512i& sumHi, __m512i lo, __m512i hi, const Blocks& b) {
  sumLo = _mm512_ternarylogic_epi64(sumLo, _mm512_gf2p8affine_epi64_epi8(lo, b.lowToLow, 0),
                                    _mm512_gf2p8affine_epi64_epi8(hi, b.highToLow, 0), 0x96);
  sumHi = _mm512_ternarylogic_epi64(sumHi, _mm512_gf2p8affine_epi64_epi8(lo, b.lowToHigh, 0),
                                    _mm512_gf2p8affine_epi64_epi8(hi, b.highToHigh, 0), 0x96);
}

// dst ^= the products of up to four sources over [begin, end), whole pairs
// of vectors: their blocks stay in registers, the group's sum is kept split
// into low and high bytes, and dst is read and written once for the group.
template <int N>
void addGroup(std::uint8_t* dst, const std::uint8_t* const* srcs, const BitMatrices* const* matrices,
              std::size_t begin, std::size_t end) {
  Blocks b[N];
  for (int n = 0; n < N; ++n) b[n] = broadcast(*matrices[n]);
  for (std::size_t at = begin; at < end; at += 2 * kVector) {
    __m512i sumLo = _mm512_setzero_si512(), sumHi = _mm512_setzero_si512();
    for (int n = 0; n < N; ++n) {
      __m512i lo, hi;
      deinterleave(_mm512_loadu_si512(srcs[n] + at), _mm512_loadu_si512(srcs[n] + at + kVector), lo, hi);
      addProducts(sumLo, sumHi, lo, hi, b[n]);
    }
    _mm512_storeu_si512(dst + at, _mm512_xor_si512(_mm512_loadu_si512(dst + at), _mm512_unpacklo_epi8(sumLo, sumHi)));
    _mm512_storeu_si512(dst + at + kVector,
                        _mm512_xor_si512(_mm512_loadu_si512(dst + at + kVector), _mm512_unpackhi_epi8(sumLo, sumHi)));
  }
}

constexpr std::size_t kGroup = 4;

void addGroupOf(std::size_t n, std::uint8_t* dst, const std::uint8_t* const* srcs, const BitMatrices* const* matrices,
                std::size_t begin, std::size_t end) {
  switch (n) {
    case 1: return addGroup<1>(dst, srcs, matrices, begin, end);
    case 2: return addGroup<2>(dst, srcs, matrices, begin, end);
    case 3: return addGroup<3>(dst, srcs, matrices, begin, end);
    default: return addGroup<4>(dst, srcs, matrices, begin, end);
  }
}

// dst ^= the sum of every source's product over [begin, end), whole vectors.
void addAll(std::uint8_t* dst, const std::uint8_t* const* srcs, const BitMatrices* const* matrices, std::size_t count,
            std::size_t begin, std::size_t end) {
  for (std::size_t k = 0; k < count; k += kGroup) {
    addGroupOf(std::min(kGroup, count - k), dst, srcs + k, matrices + k, begin, end);
  }
}

// A source that adds something, with its factor's blocks.
struct Term {
  const std::uint8_t* src;
  std::uint16_t factor;
  BitMatrices matrices;
};

// dst ^= the products of the words past the last whole vector.
void addTails(std::uint8_t* dst, const Term* terms, std::size_t count, std::size_t vectorEnd, std::size_t length) {
  if (vectorEnd == length) return;
  for (std::size_t k = 0; k < count; ++k) {
    multiplyAddReference(dst + vectorEnd, terms[k].src + vectorEnd, terms[k].factor, length - vectorEnd);
  }
}

// A destination block small enough to stay in the first-level cache while
// every group of sources passes through it.
constexpr std::size_t kManyBlock = 16384;

// The terms of a many-source sum, a batch at a time so that nothing is
// allocated: a batch's blocks take kBatch * 32 bytes of stack.
constexpr std::size_t kBatch = 64;

void addBatch(std::uint8_t* dst, const Term* terms, std::size_t count, std::size_t length) {
  const std::uint8_t* srcs[kBatch];
  const BitMatrices* matrices[kBatch];
  for (std::size_t k = 0; k < count; ++k) {
    srcs[k] = terms[k].src;
    matrices[k] = &terms[k].matrices;
  }
  const std::size_t vectorEnd = length / (2 * kVector) * (2 * kVector);
  for (std::size_t block = 0; block < vectorEnd; block += kManyBlock) {
    addAll(dst, srcs, matrices, count, block, std::min(vectorEnd, block + kManyBlock));
  }
  addTails(dst, terms, count, vectorEnd, length);
}

// The many-output form goes a tile at a time across every output: the
// sources' tiles (count * kTile bytes) stay in the second-level cache while
// each output adds them up, so each source comes from memory once in all.
// The blocks of every factor are made once, for a chunk of the outputs and
// of the sources at a time, so that nothing is allocated.
constexpr std::size_t kTile = 4096;
constexpr std::size_t kChunkOutputs = 32;
constexpr std::size_t kChunkSources = 128;

struct Chunk {
  BitMatrices matrices[kChunkOutputs][kChunkSources];
  // Per output, the sources whose factor is not zero and their blocks.
  const std::uint8_t* srcs[kChunkOutputs][kChunkSources];
  const BitMatrices* blocks[kChunkOutputs][kChunkSources];
  std::size_t terms[kChunkOutputs];
};

void addChunk(Chunk& chunk, std::uint8_t* const* dsts, std::size_t outputs, const std::uint8_t* const* srcs,
              const std::uint16_t* factors, std::size_t stride, std::size_t count, std::size_t length) {
  for (std::size_t j = 0; j < outputs; ++j) {
    chunk.terms[j] = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint16_t factor = factors[j * stride + k];
      if (factor == 0) continue;
      const std::size_t t = chunk.terms[j]++;
      chunk.matrices[j][t] = bitMatrices(factor);
      chunk.srcs[j][t] = srcs[k];
      chunk.blocks[j][t] = &chunk.matrices[j][t];
    }
  }
  const std::size_t vectorEnd = length / (2 * kVector) * (2 * kVector);
  for (std::size_t tile = 0; tile < vectorEnd; tile += kTile) {
    const std::size_t end = std::min(vectorEnd, tile + kTile);
    for (std::size_t j = 0; j < outputs; ++j) addAll(dsts[j], chunk.srcs[j], chunk.blocks[j], chunk.terms[j], tile, end);
  }
  if (vectorEnd == length) return;
  for (std::size_t j = 0; j < outputs; ++j) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint16_t factor = factors[j * stride + k];
      if (factor != 0) multiplyAddReference(dsts[j] + vectorEnd, srcs[k] + vectorEnd, factor, length - vectorEnd);
    }
  }
}

}  // namespace

void multiplyAddManyToManyGfni(std::uint8_t* const* dsts, std::size_t outputs, const std::uint8_t* const* srcs,
                               const std::uint16_t* factors, std::size_t count, std::size_t length) {
  // Large, so static: one chunk per thread.
  thread_local Chunk chunk;
  for (std::size_t j = 0; j < outputs; j += kChunkOutputs) {
    for (std::size_t k = 0; k < count; k += kChunkSources) {
      addChunk(chunk, dsts + j, std::min(kChunkOutputs, outputs - j), srcs + k, factors + j * count + k, count,
               std::min(kChunkSources, count - k), length);
    }
  }
}

void multiplyAddManyGfni(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                         std::size_t count, std::size_t length) {
  Term terms[kBatch];
  std::size_t next = 0;
  while (next < count) {
    std::size_t filled = 0;
    for (; next < count && filled < kBatch; ++next) {
      if (factors[next] == 0) continue;  // adds nothing
      terms[filled++] = {srcs[next], factors[next], bitMatrices(factors[next])};
    }
    if (filled > 0) addBatch(dst, terms, filled, length);
  }
}

void multiplyAddGfni(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  multiplyAddManyGfni(dst, &src, &factor, 1, length);
}

}  // namespace nft::gf16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
