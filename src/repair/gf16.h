#pragma once

#include <cstddef>
#include <cstdint>

namespace nft::gf16 {

/// The field of PAR2 recovery data: GF(2^16), elements as 16-bit words,
/// reduced by the polynomial x^16 + x^12 + x^3 + x + 1 (0x1100B), in which
/// 2 generates every nonzero element.
inline constexpr std::uint32_t kPolynomial = 0x1100B;
/// The number of nonzero elements, the order of the generator.
inline constexpr std::uint32_t kOrder = 65535;

/// The product of `a` and `b`.
std::uint16_t multiply(std::uint16_t a, std::uint16_t b);
/// `base` raised to `exponent` (0^0 is 1, 0 to any other power is 0).
std::uint16_t power(std::uint16_t base, std::uint64_t exponent);
/// The element whose product with `a` is 1; 0 for 0, which has none.
std::uint16_t inverse(std::uint16_t a);
/// 2 raised to `exponent`.
std::uint16_t exp2(std::uint64_t exponent);
/// The exponent n below 65535 with 2^n = `a`; `a` must be nonzero.
std::uint16_t log2(std::uint16_t a);

/// dst ^= factor * src over the first `length` bytes of both, read as
/// 16-bit little-endian words; `length` is even (PAR2 slices are a multiple
/// of 4 bytes long). The work goes to the kernel the machine runs best.
void multiplyAdd(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t factor, std::size_t length);

/// dst ^= factors[0] * srcs[0] ^ ... ^ factors[count - 1] * srcs[count - 1],
/// every region `length` bytes (even) of little-endian words, none
/// overlapping dst. Cheaper than one multiplyAdd per source: dst is read and
/// written once per batch of sources. This is the form to call when many
/// sources add into one destination.
void multiplyAddMany(std::uint8_t* dst, const std::uint8_t* const* srcs, const std::uint16_t* factors,
                     std::size_t count, std::size_t length);

/// dsts[j] ^= the sum over k below `count` of factors[j * count + k] *
/// srcs[k], for every j below `outputs`: many sums of the same sources, as
/// every recovery slice is of the data slices. Cheaper than one
/// multiplyAddMany per output where the kernel goes across all the outputs
/// a short stretch at a time.
void multiplyAddManyToMany(std::uint8_t* const* dsts, std::size_t outputs, const std::uint8_t* const* srcs,
                           const std::uint16_t* factors, std::size_t count, std::size_t length);

}  // namespace nft::gf16
