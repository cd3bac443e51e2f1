#include "chain/image_check.h"

#include "cli/quote.h"

namespace nft {

ImageCheck::ImageCheck(const ManifestEntry* expected, std::string_view name, std::string_view bytes)
    : expected_(expected), sameName_(expected != nullptr && expected->name == name) {
  // Under another name it cannot match, whatever its bytes.
  if (sameName_) digest_.emplace(bytes);
}

std::expected<bool, std::string> ImageCheck::matches() {
  if (expected_ == nullptr) return true;
  if (!sameName_) return false;
  const auto& digest = digest_->result();
  if (!digest) return std::unexpected(digest.error());
  return *digest == expected_->sha256;
}

std::string ImageCheck::listedAs() const {
  if (expected_ == nullptr || sameName_) return "";
  return quotedIfUnclear(expected_->name);
}

}  // namespace nft
