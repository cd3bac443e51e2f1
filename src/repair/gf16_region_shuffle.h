#pragma once

// The byte-shuffle kernels, written once for every vector width. Each
// processor's file compiles this under its own target options with its own
// `Ops`, so the instances live in that file alone (internal linkage): no
// inline function built with wider instructions can stand in for one that
// runs everywhere.
//
// `Ops` gives: Vec, kBytes, load, store, table (a 16-byte table repeated
// across the vector), lookup (a shuffle of a table by indices 0..15), bitXor,
// zero, lowNibbles, highNibbles (of each byte), and deinterleave/interleave,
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

/// dst ^= the interleaved form of (lo, hi), two vectors' worth of bytes.
template <class Ops>
inline void addInterleaved(std::uint8_t* dst, typename Ops::Vec lo, typename Ops::Vec hi) {
  typename Ops::Vec first, second;
  Ops::interleave(lo, hi, first, second);
  Ops::store(dst, Ops::bitXor(Ops::load(dst), first));
  Ops::store(dst + Ops::kBytes, Ops::bitXor(Ops::load(dst + Ops::kBytes), second));
}

template <class Ops>
void shuffleMultiplyAdd(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length) {
  constexpr std::size_t kStep = 2 * Ops::kBytes;
  const NibbleTables tables = nibbleTables(factor);
  const VectorTables<Ops> t(tables);
  std::size_t at = 0;
  for (; at + kStep <= length; at += kStep) {
    typename Ops::Vec lo, hi, productLo, productHi;
    Ops::deinterleave(Ops::load(src + at), Ops::load(src + at + Ops::kBytes), lo, hi);
    multiplyWords(t, lo, hi, productLo, productHi);
    addInterleaved<Ops>(dst + at, productLo, productHi);
  }
  multiplyAddNibbles(dst + at, src + at, tables, length - at);
}

// Sources are taken a batch at a time; their tables fit in the first level
// cache next to the data, and the batch's products are summed in registers,
// still split into low and high bytes, so dst is read, interleaved into and
// written once per batch rather than once per source.
inline constexpr std::size_t kManyBatch = 8;

template <class Ops>
void addBatch(std::uint8_t* dst, const std::uint8_t* const* srcs, const NibbleTables* tables, std::size_t count,
              std::size_t length) {
  constexpr std::size_t kStep = 2 * Ops::kBytes;
  std::size_t at = 0;
  for (; at + kStep <= length; at += kStep) {
    typename Ops::Vec sumLo = Ops::zero(), sumHi = Ops::zero();
    for (std::size_t k = 0; k < count; ++k) {
      const VectorTables<Ops> t(tables[k]);
      typename Ops::Vec lo, hi, productLo, productHi;
      Ops::deinterleave(Ops::load(srcs[k] + at), Ops::load(srcs[k] + at + Ops::kBytes), lo, hi);
      multiplyWords(t, lo, hi, productLo, productHi);
      sumLo = Ops::bitXor(sumLo, productLo);
      sumHi = Ops::bitXor(sumHi, productHi);
    }
    addInterleaved<Ops>(dst + at, sumLo, sumHi);
  }
  for (std::size_t k = 0; k < count; ++k) multiplyAddNibbles(dst + at, srcs[k] + at, tables[k], length - at);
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
