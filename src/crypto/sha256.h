#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nft {

/// The SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits, as
/// sha256sum prints it.
std::expected<std::string, std::string> sha256Hex(std::string_view bytes);

}  // namespace nft
