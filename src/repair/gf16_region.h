#pragma once

#include <cstddef>
#include <cstdint>

namespace nft::gf16 {

/// A region kernel: dst ^= factor * src over `length` bytes (even) of
/// 16-bit little-endian words. Faster kernels for particular processors
/// have this shape, so that choosing one changes no caller.
using MultiplyAddKernel = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor,
                                   std::size_t length);

/// The portable kernel, correct on every machine: two 256-entry tables per
/// factor, the products of the low byte and of the high byte of a word.
void multiplyAddReference(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);

/// The kernel multiplyAdd uses, chosen once for the machine.
MultiplyAddKernel multiplyAddKernel();

}  // namespace nft::gf16
