#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace nft {

/// Output slices that are each a sum of products of input slices and
/// coefficients: output j = sum over i of coefficients[j * inputs + i] *
/// input i. Both PAR2 recovery slices (from data slices) and rebuilt data
/// slices (from the recovery slices and the data that survived) are such
/// sums, with different coefficients.
struct SliceCombination {
  /// Every slice's length; inputs shorter than it count as padded with
  /// zeros, as the last slice of a file is.
  std::size_t sliceSize = 0;
  std::vector<std::span<const std::uint8_t>> inputs{};
  /// Row-major: one row of inputs.size() coefficients per output.
  std::vector<std::uint16_t> coefficients{};
  std::size_t outputs() const { return inputs.empty() ? 0 : coefficients.size() / inputs.size(); }
};

/// Receives `bytes` of output slice `output` starting at `offset` within
/// it. Each output's stripes arrive in ascending order of offset, so that a
/// digest can follow them; the bytes are valid only during the call.
using StripeSink =
    std::function<std::expected<void, std::string>(std::size_t output, std::size_t offset, std::span<const std::uint8_t> bytes)>;

/// The usual width of a stripe: the outputs' stripes and one input's stay
/// in the second-level cache while every input passes through them.
inline constexpr std::size_t kStripeBytes = 64 * 1024;

/// Fills `into` with the bytes of input slice `input` from `offset` within it.
using InputReader =
    std::function<std::expected<void, std::string>(std::size_t input, std::size_t offset, std::span<std::uint8_t> into)>;

/// The same sums over inputs that are read a stripe at a time instead of
/// being held in memory: reading into one buffer leaves nothing resident
/// behind it, where every page read through a mapping stays in the
/// process's memory until let go, and letting go costs a TLB flush.
struct ReadSliceCombination {
  std::size_t sliceSize = 0;
  /// Each input's length, at most sliceSize; zeros pad it.
  std::vector<std::size_t> inputSizes{};
  std::vector<std::uint16_t> coefficients{};
  InputReader read{};
  std::size_t outputs() const { return inputSizes.empty() ? 0 : coefficients.size() / inputSizes.size(); }
};

/// Computes the outputs a stripe of `stripeBytes` (a multiple of 4) at a
/// time across every slice, so that memory is outputs * stripeBytes however
/// large the slices are, and hands each stripe to `sink`. Each input is read
/// once per stripe, in order. An error when the shapes disagree, memory
/// runs out, or the sink fails.
std::expected<void, std::string> combineSlices(const SliceCombination& combination, const StripeSink& sink,
                                               std::size_t stripeBytes = kStripeBytes);

/// The same for inputs that are read: memory is (outputs + inputs) *
/// stripeBytes, and each input stripe is read once, in order of inputs.
std::expected<void, std::string> combineReadSlices(const ReadSliceCombination& combination, const StripeSink& sink,
                                                   std::size_t stripeBytes = kStripeBytes);

}  // namespace nft
