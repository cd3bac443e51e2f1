#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chain/chain_manifest.h"

namespace nft {

/// Checks one restored image against the manifest's line for its position,
/// by the digest taken as the image was written.
class ImageCheck {
 public:
  /// `expected` is the manifest's line, or null when there is none and
  /// nothing to check; `name` is what the image is to be called; `digest`
  /// is the image's SHA-256 as 64 lowercase hexadecimal digits, or why none
  /// could be taken (none at all when nothing asked for it).
  ImageCheck(const ManifestEntry* expected, std::string_view name,
             std::optional<std::expected<std::string, std::string>> digest);

  /// Whether the image is the one the manifest lists (true when there is
  /// nothing to check). Fails only when no digest could be taken.
  std::expected<bool, std::string> matches();

  /// What the manifest says, for the message of a mismatch: empty, or the
  /// other name it gives the image.
  std::string listedAs() const;

 private:
  const ManifestEntry* expected_;
  bool sameName_;
  std::optional<std::expected<std::string, std::string>> digest_;
};

}  // namespace nft
