#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nft {

using Md5Digest = std::array<std::uint8_t, 16>;

/// The MD5 digest of `bytes`.
std::expected<Md5Digest, std::string> md5Digest(std::string_view bytes);

}  // namespace nft
