/*
 * Writes an eight-byte TIFF header and a one-entry IFD0 whose ImageDescription is stored either
 * inline or after the directory, in either byte order.
 */
#include "support/tiff_builder.h"

#include <cstdint>

namespace nft::testing {

std::string tiffWithDescription(std::string_view description, bool bigEndian) {
  auto put = [bigEndian](std::string& out, std::uint32_t value, int width) {
    for (int k = 0; k < width; ++k) {
      const int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
      out += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  constexpr std::uint32_t kDirectoryAt = 8;
  // 8 + 2 + 12 + 4 = 26: the header, the entry count, the entry and the next-IFD offset.
  constexpr std::uint32_t kValueAt = kDirectoryAt + 2 + 12 + 4;  // after the one entry and the next-IFD link
  const std::string value = std::string(description) + '\0';
  std::string out = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  put(out, kDirectoryAt, 4);
  put(out, 1, 2);
  put(out, 0x010E, 2);
  put(out, 2, 2);  // ASCII
  put(out, static_cast<std::uint32_t>(value.size()), 4);
  // Values of up to four bytes sit in the entry itself, padded. "abc" plus its NUL fits there,
  // while "abcd" plus its NUL goes to offset 26.
  if (value.size() <= 4) {
    out += value + std::string(4 - value.size(), '\0');
    put(out, 0, 4);
    return out;
  }
  put(out, kValueAt, 4);
  put(out, 0, 4);
  return out + value;
}

}  // namespace nft::testing
