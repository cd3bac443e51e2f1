#pragma once

#include <expected>
#include <string>

namespace nft {

/// A fresh description: 16 bytes from the system's secure random source,
/// as 32 lowercase hexadecimal digits.
std::expected<std::string, std::string> randomHexDescription();

}  // namespace nft
