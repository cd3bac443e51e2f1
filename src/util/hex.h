#pragma once

#include <string>
#include <string_view>

namespace nft {

/// `bytes` as two lowercase hexadecimal digits each, nothing between.
std::string toLowerHex(std::string_view bytes);

}  // namespace nft
