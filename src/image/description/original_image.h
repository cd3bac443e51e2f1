#pragma once

#include <expected>
#include <string>

#include "util/failure.h"

namespace nft {

/// The hex description of the original image at `imagePath`. Every failure
/// (unreadable file, no description) reports alike, kInvalidOriginalImage;
/// its cause says which, and where 32 hex digits stand that the search does
/// not read, with the command that copies them where it does.
std::expected<std::string, Failure> loadOriginalImage(const std::string& imagePath);

}  // namespace nft
