#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nft {

/// The CRC-32 of `bytes` (the polynomial of zlib and PNG, reflected 0xEDB88320).
std::uint32_t crc32(std::string_view bytes);

/// The same CRC-32 taken over bytes that arrive piece by piece: adding
/// pieces one after another gives the CRC of their concatenation. Uses the
/// fastest way this processor has (carry-less multiplication on x86-64,
/// the CRC32 instructions on arm64), chosen once per run.
class Crc32 {
 public:
  void add(std::span<const std::uint8_t> bytes);
  void add(std::string_view bytes);

  /// As if `count` zero bytes were added, in time that grows with the
  /// logarithm of `count`: PAR2 checksums a file's last slice as though it
  /// were padded with zeros to the full slice size.
  void addZeros(std::uint64_t count);

  /// The CRC-32 of everything added so far.
  std::uint32_t value() const { return ~state_; }

 private:
  // The CRC register: all ones before the first byte, its complement is the CRC.
  std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace nft
