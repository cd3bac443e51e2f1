#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "util/byte_buffer.h"

namespace nft {

/// The most input slices a PAR2 recovery set can have: the exponents n
/// below 65535 that share no factor with it (3 * 5 * 17 * 257), of which
/// there are 2 * 4 * 16 * 256.
inline constexpr std::size_t kMaxPar2InputSlices = 32768;

/// The constants of the first `count` input slices of a PAR2 recovery set,
/// in order: 2^n for the n not divisible by 3, 5, 17 or 257, ascending.
/// Each is a generator of the field, so no two constants are equal; even so,
/// not every choice of recovery slices can be solved for every loss (see
/// solveLoss).
/// An error past kMaxPar2InputSlices.
std::expected<std::vector<std::uint16_t>, std::string> inputSliceConstants(std::size_t count);

/// The recovery slices with the given `exponents`, each `sliceSize` bytes
/// (a multiple of 4): for exponent e, the sum over input slices i of
/// constant_i^e * slice_i. An input slice shorter than `sliceSize` counts as
/// padded with zeros, as the last slice of a file is; a longer one is an
/// error. The straightforward computation, kept as the reference.
std::expected<std::vector<ByteBuffer>, std::string> computeRecoverySlices(
    std::span<const std::span<const std::uint8_t>> inputSlices, std::span<const std::uint32_t> exponents,
    std::size_t sliceSize);

}  // namespace nft
