#pragma once

#include <expected>
#include <string>

#include "util/failure.h"

namespace nft {

/// The hex description of the original image at `imagePath`. Every failure
/// (unreadable file, no description) reports alike, kInvalidOriginalImage;
/// its cause says which.
std::expected<std::string, Failure> loadOriginalImage(const std::string& imagePath);

}  // namespace nft
