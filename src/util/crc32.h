#pragma once

#include <cstdint>
#include <string_view>

namespace nft {

/// The CRC-32 of `bytes` (the polynomial of zlib and PNG, reflected 0xEDB88320).
std::uint32_t crc32(std::string_view bytes);

/// The CRC-32 of what `previous` was the CRC-32 of, followed by `bytes`:
/// crc32Update(crc32(a), b) == crc32(a + b), and crc32Update(0, b) == crc32(b).
std::uint32_t crc32Update(std::uint32_t previous, std::string_view bytes);

}  // namespace nft
