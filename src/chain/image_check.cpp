/*
 * Decides whether a restored image is the manifest's. The name is compared once, at construction,
 * and the digest is looked at only when the names agree.
 */
#include "chain/image_check.h"

#include "util/quote.h"

namespace nft {

ImageCheck::ImageCheck(const ManifestEntry* expected, std::string_view name,
                       std::optional<std::expected<std::string, std::string>> digest)
    : expected_(expected), sameName_(expected != nullptr && expected->name == name), digest_(std::move(digest)) {}

std::expected<bool, std::string> ImageCheck::matches() {
  if (expected_ == nullptr) return true;
  // Under another name it cannot match, whatever its bytes.
  if (!sameName_) return false;
  // An empty optional means no digest was asked for; an inner error carries why none could be
  // taken.
  if (!digest_) return std::unexpected(std::string("no digest was taken of the image"));
  if (!*digest_) return std::unexpected(digest_->error());
  return **digest_ == expected_->sha256;
}

std::string ImageCheck::listedAs() const {
  if (expected_ == nullptr || sameName_) return "";
  return quotedIfUnclear(expected_->name);
}

}  // namespace nft
