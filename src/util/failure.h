#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nft {

/// The failure text shared by the original image stage, the key chain and
/// the extraction stage. It says nothing of the cause on purpose: the cause
/// is for `-v`.
inline constexpr std::string_view kInvalidOriginalImage =
    "NFTs cannot be extracted from the blockchain. Invalid original image";
/// The report of any failure to load the block files (with a full stop).
inline constexpr std::string_view kInvalidBlockchain =
    "NFTs cannot be extracted from the blockchain. Invalid original image.";

/// How a stage failed: what the fatal report says, and why.
struct Failure {
  /// The text of the fatal report.
  std::string report;
  /// What went wrong, shown with -v before the report; never a description
  /// or a key. May be empty.
  std::string cause;
  /// The cause is a finding the user must see even without -v (an image
  /// that does not match the chain's manifest).
  bool causeAlwaysShown = false;
};

/// A failure of the original image, the key chain or the extraction, for `cause`.
inline std::unexpected<Failure> imageFailure(std::string cause) {
  return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(cause)});
}

/// A failure to load the block files, for `cause`.
inline std::unexpected<Failure> loadingFailure(std::string cause) {
  return std::unexpected(Failure{std::string(kInvalidBlockchain), std::move(cause)});
}

}  // namespace nft
