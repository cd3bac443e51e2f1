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

/// Computes the outputs a stripe of `stripeBytes` (a multiple of 4) at a
/// time across every slice, so that memory is outputs * stripeBytes however
/// large the slices are, and hands each stripe to `sink`. Each input is read
/// once per stripe, in order. An error when the shapes disagree, memory
/// runs out, or the sink fails.
std::expected<void, std::string> combineSlices(const SliceCombination& combination, const StripeSink& sink,
                                               std::size_t stripeBytes = kStripeBytes);

}  // namespace nft
