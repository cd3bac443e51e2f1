/*
 * Computes PAR2 recovery slices over GF(2^16) the plain way. Each input slice gets a constant, a
 * power of 2 whose exponent shares no factor with the field's order. Each recovery slice is a
 * zeroed buffer to which every input, scaled by its constant raised to the recovery exponent, is
 * added in order.
 */
#include "repair/reed_solomon.h"

#include <cstring>
#include <new>

#include "repair/gf16.h"

namespace nft {
namespace {

// 65535 = 3 * 5 * 17 * 257, so n passes only when it avoids all four factors. For example 1, 2, 4,
// 7 and 8 pass, while 3, 5 and 6 do not.
bool sharesAFactorWithTheOrder(std::uint32_t n) { return n % 3 == 0 || n % 5 == 0 || n % 17 == 0 || n % 257 == 0; }

// Adds factor * slice to `sum`, the slice padded with zeros to the sum's length.
void addScaled(ByteBuffer& sum, std::span<const std::uint8_t> slice, std::uint16_t factor) {
  // The kernel works on 16-bit words. For a 5-byte slice, even is 4: four bytes go through here
  // and the last byte goes through the padded word below.
  const std::size_t even = slice.size() & ~std::size_t{1};
  gf16::multiplyAdd(sum.data(), slice.data(), factor, even);
  if (even == slice.size()) return;
  // An odd-length slice ends in a word whose high byte is padding.
  const std::uint8_t last[2] = {slice[even], 0};
  gf16::multiplyAdd(sum.data() + even, last, factor, 2);
}

std::expected<ByteBuffer, std::string> recoverySlice(std::span<const std::span<const std::uint8_t>> inputSlices,
                                                     std::span<const std::uint16_t> constants,
                                                     std::uint32_t exponent, std::size_t sliceSize) {
  auto sum = ByteBuffer::allocate(sliceSize);
  if (!sum) return std::unexpected("no memory for a recovery slice of " + std::to_string(sliceSize) + " bytes");
  // addScaled only accumulates, so the sum must start at zero.
  if (sliceSize > 0) std::memset(sum->data(), 0, sliceSize);
  for (std::size_t i = 0; i < inputSlices.size(); ++i) {
    addScaled(*sum, inputSlices[i], gf16::power(constants[i], exponent));
  }
  return std::move(*sum);
}

}  // namespace

std::expected<std::vector<std::uint16_t>, std::string> inputSliceConstants(std::size_t count) {
  if (count > kMaxPar2InputSlices) {
    return std::unexpected("a PAR2 recovery set has at most " + std::to_string(kMaxPar2InputSlices) +
                           " input slices, not " + std::to_string(count));
  }
  std::vector<std::uint16_t> constants;
  try {
    constants.reserve(count);
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory for the input slice constants");
  }
  // n keeps counting past rejected values, so the constants come out in ascending order of n.
  for (std::uint32_t n = 1; constants.size() < count; ++n) {
    if (!sharesAFactorWithTheOrder(n)) constants.push_back(gf16::exp2(n));
  }
  return constants;
}

std::expected<std::vector<ByteBuffer>, std::string> computeRecoverySlices(
    std::span<const std::span<const std::uint8_t>> inputSlices, std::span<const std::uint32_t> exponents,
    std::size_t sliceSize) {
  // The size must be a multiple of 4 to be a PAR2 slice size.
  if (sliceSize % 4 != 0) return std::unexpected("a PAR2 slice size is a multiple of 4, not " + std::to_string(sliceSize));
  for (const auto& slice : inputSlices) {
    if (slice.size() > sliceSize) return std::unexpected("an input slice is longer than the slice size");
  }
  auto constants = inputSliceConstants(inputSlices.size());
  if (!constants) return std::unexpected(constants.error());
  std::vector<ByteBuffer> slices;
  try {
    slices.reserve(exponents.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory for the list of recovery slices");
  }
  for (const std::uint32_t exponent : exponents) {
    auto slice = recoverySlice(inputSlices, *constants, exponent, sliceSize);
    if (!slice) return std::unexpected(slice.error());
    slices.push_back(std::move(*slice));
  }
  return slices;
}

}  // namespace nft
