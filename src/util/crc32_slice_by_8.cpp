#include <array>

#include "util/crc32_kernels.h"

// The portable way: tables[k][b] is the register's change for byte b
// followed by k zero bytes, so eight bytes take eight independent lookups
// instead of a chain of eight.

namespace nft {

namespace {

using Table = std::array<std::uint32_t, 256>;

constexpr std::array<Table, 8> makeTables() {
  std::array<Table, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  }
  return tables;
}

constexpr std::array<Table, 8> kTables = makeTables();

// Assembled byte by byte so that it means the same on any byte order (and
// compiles to one load where the order is little-endian).
std::uint32_t littleEndian32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

}  // namespace

std::uint32_t crc32SliceBy8(std::uint32_t state, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  const auto& t = kTables;
  for (; left >= 8; left -= 8, at += 8) {
    const std::uint32_t low = state ^ littleEndian32(at);
    const std::uint32_t high = littleEndian32(at + 4);
    state = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; left > 0; --left, ++at) state = t[0][(state ^ *at) & 0xFF] ^ (state >> 8);
  return state;
}

}  // namespace nft
