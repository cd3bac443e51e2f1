#pragma once

// The byte-shuffle kernels, written once for every vector width. Each
// processor's file compiles this under its own target options with its own
// `Ops`, so the instances live in that file alone (internal linkage): no
// inline function built with wider instructions can stand in for one that
// runs everywhere.
//
// `Ops` gives: Vec, kBytes, load, store, table (a 16-byte table repeated
// across the vector), lookup (a shuffle of a table by indices 0..15), bitXor,
// lowNibbles, highNibbles (of each byte), and deinterleave/interleave,
// which turn two vectors of little-endian words into one vector of their low
// bytes and one of their high bytes and back. The kernels only need the two
// to be each other's inverse, not the bytes in any particular order.

#include <cstddef>
#include <cstdint>

#include "repair/gf16_nibble_tables.h"

namespace nft::gf16 {
namespace {

template <class Ops>
struct VectorTables {
  typename Ops::Vec low[4];
  typename Ops::Vec high[4];

  explicit VectorTables(const NibbleTables& tables) {
    for (unsigned piece = 0; piece < 4; ++piece) {
      low[piece] = Ops::table(tables.low[piece]);
      high[piece] = Ops::table(tables.high[piece]);
    }
  }
};

/// The products of the words whose low bytes are `lo` and high bytes `hi`.
template <class Ops>
inline void multiplyWords(const VectorTables<Ops>& t, typename Ops::Vec lo, typename Ops::Vec hi,
                          typename Ops::Vec& productLo, typename Ops::Vec& productHi) {
  const typename Ops::Vec n0 = Ops::lowNibbles(lo);
  const typename Ops::Vec n1 = Ops::highNibbles(lo);
  const typename Ops::Vec n2 = Ops::lowNibbles(hi);
  const typename Ops::Vec n3 = Ops::highNibbles(hi);
  productLo = Ops::bitXor(Ops::bitXor(Ops::lookup(t.low[0], n0), Ops::lookup(t.low[1], n1)),
                          Ops::bitXor(Ops::lookup(t.low[2], n2), Ops::lookup(t.low[3], n3)));
  productHi = Ops::bitXor(Ops::bitXor(Ops::lookup(t.high[0], n0), Ops::lookup(t.high[1], n1)),
                          Ops::bitXor(Ops::lookup(t.high[2], n2), Ops::lookup(t.high[3], n3)));
}

/// dst ^= factor * src over [begin, end), whole pairs of vectors. When
/// `ahead` is nonzero, the cache lines at the same offsets from that
/// address are fetched meanwhile: what the next call will read.
template <class Ops>
inline void addProducts(std::uint8_t* dst, const std::uint8_t* src, const VectorTables<Ops>& t, std::size_t begin,
                        std::size_t end, std::uintptr_t ahead = 0) {
  constexpr std::size_t kStep = 2 * Ops::kBytes;
  for (std::size_t at = begin; at < end; at += kStep) {
    // A prefetch never faults, but a pointer past a region's end is
    // undefined, so the address is kept as a number.
    if (ahead != 0) {
      for (std::size_t line = 0; line < kStep; line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + at + line));
      }
    }
    typename Ops::Vec lo, hi, productLo, productHi, first, second;
    Ops::deinterleave(Ops::load(src + at), Ops::load(src + at + Ops::kBytes), lo, hi);
    multiplyWords(t, lo, hi, productLo, productHi);
    Ops::interleave(productLo, productHi, first, second);
    Ops::store(dst + at, Ops::bitXor(Ops::load(dst + at), first));
    Ops::store(dst + at + Ops::kBytes, Ops::bitXor(Ops::load(dst + at + Ops::kBytes), second));
  }
}

/// Where the vectors run: from the first word at which dst is aligned to a
/// vector (stores that straddle cache lines cost twice, loads out of memory
/// too when src sits as dst does) to the last whole pair of vectors.
struct VectorSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

template <class Ops>
VectorSpan vectorSpan(const std::uint8_t* dst, std::size_t length) {
  constexpr std::size_t kStep = 2 * Ops::kBytes;
  std::size_t head = (Ops::kBytes - reinterpret_cast<std::uintptr_t>(dst) % Ops::kBytes) % Ops::kBytes;
  if (head % 2 != 0) head = 0;  // an odd dst never lines up with whole words
  if (head + kStep > length) return {0, 0};
  return {head, head + (length - head) / kStep * kStep};
}

/// dst ^= product of the words outside `span`, one word at a time.
inline void addOutside(std::uint8_t* dst, const std::uint8_t* src, const NibbleTables& tables, VectorSpan span,
                       std::size_t length) {
  multiplyAddNibbles(dst, src, tables, span.begin);
  multiplyAddNibbles(dst + span.end, src + span.end, tables, length - span.end);
}

template <class Ops>
void shuffleMultiplyAdd(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  const NibbleTables tables = nibbleTables(factor);
  const VectorSpan span = vectorSpan<Ops>(dst, length);
  addProducts(dst, src, VectorTables<Ops>(tables), span.begin, span.end);
  addOutside(dst, src, tables, span, length);
}

// Many sources into one destination go a block of dst at a time: each
// source of a batch adds into the block while the block stays in cache, so
// dst comes from memory and goes back once per batch rather than once per
// source. Every source's tables are built once, whatever the length.
// (Summing a batch in registers instead, and storing once, ran slower: the
// tables had to be loaded again for every vector.) Each source is read in
// runs of one block, too short for the processor to see a stream in time,
// so while one source's block is worked on, the next one's is fetched.
inline constexpr std::size_t kManyBatch = 32;
inline constexpr std::size_t kManyBlock = 32768;

template <class Ops>
void addBatch(std::uint8_t* dst, const std::uint8_t* const* srcs, const NibbleTables* tables, std::size_t count,
              std::size_t length) {
  static_assert(kManyBlock % (2 * Ops::kBytes) == 0);
  const VectorSpan span = vectorSpan<Ops>(dst, length);
  for (std::size_t block = span.begin; block < span.end; block += kManyBlock) {
    const std::size_t end = span.end - block < kManyBlock ? span.end : block + kManyBlock;
    for (std::size_t k = 0; k < count; ++k) {
      // The next source's same block, or after the last the first's next.
      const std::uintptr_t ahead = k + 1 < count ? reinterpret_cast<std::uintptr_t>(srcs[k + 1])
                                   : end < span.end ? reinterpret_cast<std::uintptr_t>(srcs[0]) + kManyBlock
                                                    : 0;
      addProducts(dst, srcs[k], VectorTables<Ops>(tables[k]), block, end, ahead);
    }
  }
  for (std::size_t k = 0; k < count; ++k) addOutside(dst, srcs[k], tables[k], span, length);
}

template <class Ops>
void shuffleMultiplyAddMany(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                            std::size_t count, std::size_t length) {
  NibbleTables tables[kManyBatch];
  const std::uint8_t* batch[kManyBatch];
  std::size_t next = 0;
  while (next < count) {
    std::size_t filled = 0;
    for (; next < count && filled < kManyBatch; ++next) {
      if (factors[next] == 0) continue;  // adds nothing
      tables[filled] = nibbleTables(factors[next]);
      batch[filled++] = srcs[next];
    }
    if (filled > 0) addBatch<Ops>(dst, batch, tables, filled, length);
  }
}

}  // namespace
}  // namespace nft::gf16
