#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

/// `bytes` as two lowercase hexadecimal digits each, nothing between.
std::string toLowerHex(std::string_view bytes);

/// The value of one hexadecimal digit (0-9, a-f, A-F); nothing for any
/// other character.
std::optional<std::uint8_t> hexDigitValue(char c);

}  // namespace nft
