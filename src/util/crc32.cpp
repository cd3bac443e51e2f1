#include "util/crc32.h"

#include <array>
#include <cstddef>

namespace nft {

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes are taken in one step (slicing by 8): recovery data is checked in
// gigabytes, a byte at a time would be the slowest part of writing it.
constexpr Tables makeTables() {
  Tables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  }
  return tables;
}

constexpr Tables kTables = makeTables();

std::uint32_t byteAt(const char* at, std::size_t i) { return static_cast<unsigned char>(at[i]); }

}  // namespace

std::uint32_t crc32Update(std::uint32_t previous, std::string_view bytes) {
  std::uint32_t c = ~previous;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, at += 8) {
    // Read byte by byte, so that the result is the same on any byte order.
    const std::uint32_t low = c ^ (byteAt(at, 0) | byteAt(at, 1) << 8 | byteAt(at, 2) << 16 | byteAt(at, 3) << 24);
    c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
        kTables[4][low >> 24] ^ kTables[3][byteAt(at, 4)] ^ kTables[2][byteAt(at, 5)] ^ kTables[1][byteAt(at, 6)] ^
        kTables[0][byteAt(at, 7)];
  }
  for (; left > 0; --left, ++at) c = kTables[0][(c ^ byteAt(at, 0)) & 0xFF] ^ (c >> 8);
  return ~c;
}

std::uint32_t crc32(std::string_view bytes) { return crc32Update(0, bytes); }

}  // namespace nft
