#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nft {

using KeyBytes = std::array<std::uint8_t, 16>;

/// The 16 bytes that a hex description stands for: spaces (U+0020) are
/// removed, then each pair of digits is one byte, high half first. Fails
/// unless exactly 32 hexadecimal digits remain.
std::expected<KeyBytes, std::string> cleanHexString(std::string_view hexStr);

}  // namespace nft
