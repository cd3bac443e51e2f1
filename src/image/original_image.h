#pragma once

#include <expected>
#include <string>

namespace nft {

/// The hex description of the original image at `imagePath`. Every failure
/// (unreadable file, no description) reads alike: "NFTs cannot be extracted
/// from the blockchain. Invalid original image"; with `cause`, what went
/// wrong is also left there.
std::expected<std::string, std::string> loadOriginalImage(const std::string& imagePath,
                                                          std::string* cause = nullptr);

/// The failure text shared by the stages of the chain.
inline constexpr std::string_view kInvalidOriginalImage =
    "NFTs cannot be extracted from the blockchain. Invalid original image";

}  // namespace nft
