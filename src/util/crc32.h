#pragma once

#include <cstdint>
#include <string_view>

namespace nft {

/// The CRC-32 of `bytes` (the polynomial of zlib and PNG, reflected 0xEDB88320).
std::uint32_t crc32(std::string_view bytes);

}  // namespace nft
