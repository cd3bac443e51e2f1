#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nft::testing {

/// The bytes written as hexadecimal digits in `hex` (spaces ignored).
std::string fromHex(std::string_view hex);
/// `bytes` as lowercase hexadecimal digits.
std::string toHex(std::string_view bytes);
std::string toHex(std::span<const unsigned char> bytes);
/// The bytes of `text`, as the crypto interfaces take them.
std::span<const std::uint8_t> bytesOf(const std::string& text);

}  // namespace nft::testing
