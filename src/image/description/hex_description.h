#pragma once

#include <string_view>

namespace nft {

/// True when `text`, once every space (U+0020) is removed, is exactly 32
/// hexadecimal digits. No other character is removed: a tab or a line end
/// inside makes it invalid.
bool isValidHexString(std::string_view text);

/// True for 0-9, a-f and A-F.
bool isHexDigit(char c);

}  // namespace nft
