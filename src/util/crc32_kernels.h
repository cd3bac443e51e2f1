#pragma once

// The ways of advancing a CRC-32 register, each in its own file; the ones
// for a processor exist only when building for it, and are called only
// once the processor is known to have what they need.

#include <cstdint>
#include <span>

namespace nft {

/// Eight bytes per step through eight tables: runs anywhere.
std::uint32_t crc32SliceBy8(std::uint32_t state, std::span<const std::uint8_t> bytes);

#if defined(__x86_64__)
/// Folding with PCLMULQDQ over 128-bit lanes; needs pclmul and SSE4.1.
bool crc32ClmulSupported();
std::uint32_t crc32Clmul(std::uint32_t state, std::span<const std::uint8_t> bytes);

/// Folding with VPCLMULQDQ over 512-bit registers; needs AVX-512 F, VL, BW too.
bool crc32Clmul512Supported();
std::uint32_t crc32Clmul512(std::uint32_t state, std::span<const std::uint8_t> bytes);
#endif

#if defined(__aarch64__)
/// The ARMv8 CRC32 instructions, which compute exactly this polynomial.
bool crc32Armv8Supported();
std::uint32_t crc32Armv8(std::uint32_t state, std::span<const std::uint8_t> bytes);
#endif

}  // namespace nft
