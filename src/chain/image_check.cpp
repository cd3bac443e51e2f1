#include "chain/image_check.h"

#include <new>

#include "util/quote.h"

namespace nft {

ImageCheck::ImageCheck(const ManifestEntry* expected, std::string_view name, std::string_view bytes)
    : expected_(expected), sameName_(expected != nullptr && expected->name == name) {
  // Under another name it cannot match, whatever its bytes.
  if (sameName_) digest_.reset(new (std::nothrow) BackgroundSha256(bytes));
}

ImageCheck::ImageCheck(const ManifestEntry* expected, std::string_view name, std::unique_ptr<BackgroundSha256> digest)
    : expected_(expected), sameName_(expected != nullptr && expected->name == name), digest_(std::move(digest)) {}

std::expected<bool, std::string> ImageCheck::matches() {
  if (expected_ == nullptr) return true;
  if (!sameName_) return false;
  if (digest_ == nullptr) return std::unexpected(std::string("out of memory for the digest"));
  const auto& digest = digest_->result();
  if (!digest) return std::unexpected(digest.error());
  return *digest == expected_->sha256;
}

std::string ImageCheck::listedAs() const {
  if (expected_ == nullptr || sameName_) return "";
  return quotedIfUnclear(expected_->name);
}

}  // namespace nft
