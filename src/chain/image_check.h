#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "chain/background_digest.h"
#include "chain/chain_manifest.h"

namespace nft {

/// Checks one restored image against the manifest's line for its position.
/// The digest is taken on a second thread from the moment the check is
/// made, so that it runs beside the writing of the same bytes.
class ImageCheck {
 public:
  /// `expected` is the manifest's line, or null when there is none and
  /// nothing to check; `name` is what the image is to be called. The bytes
  /// must stay as they are while the check lives.
  ImageCheck(const ManifestEntry* expected, std::string_view name, std::string_view bytes);
  /// The same, for bytes whose digest `digest` already takes (or null when
  /// there is nothing to check).
  ImageCheck(const ManifestEntry* expected, std::string_view name, std::unique_ptr<BackgroundSha256> digest);

  /// Whether the image is the one the manifest lists (true when there is
  /// nothing to check); waits for the digest. Fails only when no digest
  /// can be taken.
  std::expected<bool, std::string> matches();

  /// What the manifest says, for the message of a mismatch: empty, or the
  /// other name it gives the image.
  std::string listedAs() const;

 private:
  const ManifestEntry* expected_;
  bool sameName_;
  std::unique_ptr<BackgroundSha256> digest_;
};

}  // namespace nft
