/*
 * Works out the shape of a recovery set from file sizes: a slice size, each file's slice count and
 * the recovery exponents. planRecovery picks a slice size at which the largest file spans about
 * kSlicesOfLargestFile slices while the total stays within kMaxPar2InputSlices. It then sizes the
 * recovery count from the request and starts the exponents at 0. checkRebuilds walks the files in
 * set order and asks solveLoss whether each file's slices can be solved from the exponents, adding
 * exponents above the largest until they can. parseRecoveryRequest turns option text into a
 * request.
 */
#include "repair/recovery_plan.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <numeric>

#include "repair/recovery_matrix.h"
#include "repair/reed_solomon.h"

namespace nft {
namespace {

// Ceiling division with b nonzero, e.g. (10, 4) gives 2 + 1 = 3; unlike (a + b - 1) / b it cannot
// overflow for a near 2^64.
std::uint64_t divideRoundingUp(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }
// Rounds up to a multiple of 4, e.g. 13 becomes 16 and 0 stays 0.
std::uint64_t roundUpToFour(std::uint64_t n) { return divideRoundingUp(n, 4) * 4; }

std::size_t slicesOf(std::uint64_t size, std::uint64_t sliceSize) {
  return static_cast<std::size_t>(divideRoundingUp(size, sliceSize));
}

std::size_t totalSlices(std::span<const std::uint64_t> sizes, std::uint64_t sliceSize) {
  std::size_t total = 0;
  for (const std::uint64_t size : sizes) total += slicesOf(size, sliceSize);
  return total;
}

// The largest file in kSlicesOfLargestFile slices, made larger while the
// set would have more input slices than PAR2 allows.
std::uint64_t sliceSizeFor(std::span<const std::uint64_t> sizes) {
  // Needs a non-empty span; planRecovery refuses an empty one first.
  const std::uint64_t largest = *std::ranges::max_element(sizes);
  // E.g. a largest file of 1,000,003 bytes gives ceil(/16) = 62,501, rounded to 62,504. Doubling a
  // multiple of 4 stays one and cuts every file's count, so the loop ends once each file has one
  // slice, which planRecovery's file limit allows.
  std::uint64_t sliceSize = roundUpToFour(divideRoundingUp(largest, kSlicesOfLargestFile));
  while (totalSlices(sizes, sliceSize) > kMaxPar2InputSlices) sliceSize = roundUpToFour(sliceSize * 2);
  return sliceSize;
}

std::size_t recoverySlicesFor(std::span<const std::uint64_t> sizes, std::uint64_t sliceSize,
                              const RecoveryRequest& request) {
  // Percent: ceil(total × percent / (100 × slice size)), at least 1; e.g. 1,000,000 bytes at 10%
  // with slices of 62,504 gives ceil(100,000,000 / 6,250,400) = 16.
  if (request.amount == RecoveryRequest::Amount::kPercent) {
    std::uint64_t bytes = 0;
    for (const std::uint64_t size : sizes) bytes += size;
    // Bytes are far below 2^57, so the product cannot overflow.
    return std::max<std::size_t>(1, divideRoundingUp(bytes * request.percent, 100 * sliceSize));
  }
  // Any other amount: the largest file's slices plus the margin, e.g. 16 + 2 = 18.
  return slicesOf(*std::ranges::max_element(sizes), sliceSize) + kDefaultMarginSlices;
}

// Whether the slices from `first` on, `count` of them, can be had back
// from recovery slices of `exponents`.
std::expected<bool, std::string> solvable(std::span<const std::uint16_t> constants, std::size_t first,
                                          std::size_t count, std::span<const std::uint32_t> exponents) {
  // An error with an empty reason means these exponents cannot solve this loss, so false; a
  // non-empty reason is a failure passed on.
  const auto solved = solveLoss(constants.subspan(first, count), exponents);
  if (solved) return true;
  if (!solved.error().reason.empty()) return std::unexpected(solved.error().reason);
  return false;
}

}  // namespace

std::expected<RecoveryRequest, std::string> parseRecoveryRequest(std::string_view text) {
  if (text == "none") return RecoveryRequest{.amount = RecoveryRequest::Amount::kNone, .percent = 0};
  unsigned percent = 0;
  // Without a trailing '%' the digits stay empty and the check below fails.
  const std::string_view digits = text.ends_with('%') ? text.substr(0, text.size() - 1) : std::string_view();
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), percent);
  // Every digit must be consumed: "12a%" stops at 'a', and a sign or space is refused by
  // from_chars for unsigned.
  const bool whole = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  if (!whole || percent < 1 || percent > 100) {
    return std::unexpected("--recovery takes none or N% with N a whole number from 1 to 100, not " + std::string(text));
  }
  return RecoveryRequest{.amount = RecoveryRequest::Amount::kPercent, .percent = percent};
}

std::size_t RecoveryPlan::inputSlices() const { return std::accumulate(sliceCounts.begin(), sliceCounts.end(), std::size_t{0}); }

std::expected<Rebuilds, std::string> checkRebuilds(std::span<const std::size_t> sliceCounts,
                                                   std::vector<std::uint32_t> exponents) {
  try {
    // Constants are indexed across the whole set, so each file's run is found from its first
    // slice's index.
    const std::size_t total = std::accumulate(sliceCounts.begin(), sliceCounts.end(), std::size_t{0});
    auto constants = inputSliceConstants(total);
    if (!constants) return std::unexpected(constants.error());
    Rebuilds rebuilds{.exponents = std::move(exponents), .wholeFiles = std::vector<bool>(sliceCounts.size(), false)};
    const std::size_t promised = rebuilds.exponents.size();
    std::size_t first = 0;
    // first grows by each file's count after its pass, so it is always the global index of the
    // current file's first slice.
    for (std::size_t file = 0; file < sliceCounts.size(); first += sliceCounts[file++]) {
      // promised is fixed on entry, so exponents added for an earlier file never make a larger
      // file count; such a file keeps false.
      if (sliceCounts[file] > promised) continue;
      while (true) {
        auto solved = solvable(*constants, first, sliceCounts[file], rebuilds.exponents);
        if (!solved) return std::unexpected(solved.error());
        if (*solved) break;
        if (rebuilds.exponents.size() >= kMaxRecoverySlices) return std::unexpected("no recovery slices rebuild a file");
        // Adds one past the current largest, e.g. {0, 1, 2} becomes {0, 1, 2, 3}, until the file
        // solves or the limit is hit.
        rebuilds.exponents.push_back(std::ranges::max(rebuilds.exponents) + 1);
      }
      rebuilds.wholeFiles[file] = true;
    }
    return rebuilds;
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("no memory to plan the recovery data"));
  }
}

std::expected<RecoveryPlan, std::string> planRecovery(std::span<const std::uint64_t> sizes,
                                                      const RecoveryRequest& request) {
  if (sizes.empty() || std::ranges::find(sizes, 0) != sizes.end()) {
    return std::unexpected(std::string("recovery data covers files that are not empty"));
  }
  // Each file has a slice at least, however large the slices.
  if (sizes.size() > kMaxPar2InputSlices) return std::unexpected(std::string("too many files for one recovery set"));
  try {
    RecoveryPlan plan;
    plan.sliceSize = sliceSizeFor(sizes);
    for (const std::uint64_t size : sizes) plan.sliceCounts.push_back(slicesOf(size, plan.sliceSize));
    // The requested count is capped at kMaxRecoverySlices before checkRebuilds, which may add
    // more.
    const std::size_t count = std::min(recoverySlicesFor(sizes, plan.sliceSize, request), kMaxRecoverySlices);
    std::vector<std::uint32_t> exponents(count);
    // Exponents 0, 1, ..., count − 1.
    std::iota(exponents.begin(), exponents.end(), 0u);
    auto rebuilds = checkRebuilds(plan.sliceCounts, std::move(exponents));
    if (!rebuilds) return std::unexpected(rebuilds.error());
    plan.exponents = std::move(rebuilds->exponents);
    plan.rebuildsWhole = std::move(rebuilds->wholeFiles);
    return plan;
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("no memory to plan the recovery data"));
  }
}

}  // namespace nft
