#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nft {

/// How much recovery data to write.
struct RecoveryRequest {
  enum class Amount { kDefault, kNone, kPercent };
  /// kDefault: enough to rebuild any one whole file, and a little more.
  Amount amount = Amount::kDefault;
  /// With kPercent: recovery data of this share (1 to 100) of the bytes covered.
  unsigned percent = 0;
};

/// Reads "none" or "N%" (N a whole number from 1 to 100).
std::expected<RecoveryRequest, std::string> parseRecoveryRequest(std::string_view text);

/// The shape of a recovery set over files of known sizes.
struct RecoveryPlan {
  /// Bytes in each slice, a multiple of 4.
  std::uint64_t sliceSize = 0;
  /// Input slices of each file, in the order given (the set's order).
  std::vector<std::size_t> sliceCounts;
  /// The exponents of the recovery slices, ascending.
  std::vector<std::uint32_t> exponents;
  /// Whether each file, in the order given, can be rebuilt whole from the
  /// recovery slices when all the other files are intact.
  std::vector<bool> rebuildsWhole;

  std::size_t inputSlices() const;
};

/// Slices each large enough that the largest file spans this many: few
/// enough that computing the recovery data (every input byte times every
/// recovery slice) stays quick, many enough that rebuilding one file costs
/// little more than its own size.
inline constexpr std::size_t kSlicesOfLargestFile = 16;
/// Beyond one whole file, the default rebuilds this many slices more: the
/// manifest or a damaged part of a second file.
inline constexpr std::size_t kDefaultMarginSlices = 2;
/// Exponents from 65535 on repeat earlier ones (2 has order 65535).
inline constexpr std::size_t kMaxRecoverySlices = 65535;

/// Plans a recovery set over files of `sizes` bytes (each nonzero, at most
/// kMaxPar2InputSlices of them), in the
/// set's order, for `request` (not kNone): the slice size, and recovery
/// slices with exponents from 0 up, checked to rebuild each file they are
/// enough for.
std::expected<RecoveryPlan, std::string> planRecovery(std::span<const std::uint64_t> sizes,
                                                      const RecoveryRequest& request);

/// Which files recovery slices of `exponents` rebuild whole.
struct Rebuilds {
  /// `exponents` as given, with any added after the largest.
  std::vector<std::uint32_t> exponents;
  std::vector<bool> wholeFiles;
};

/// Checks, for every file of `sliceCounts` (in the set's order) with no more
/// slices than there are `exponents`, that its loss can be solved for from
/// them, and adds exponents after the largest until it can: not every
/// choice of PAR2 recovery slices is independent over every loss.
std::expected<Rebuilds, std::string> checkRebuilds(std::span<const std::size_t> sliceCounts,
                                                   std::vector<std::uint32_t> exponents);

}  // namespace nft
