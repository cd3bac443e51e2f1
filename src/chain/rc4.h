#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "util/byte_buffer.h"

namespace nft {

/// The RC4 transform of `encryptedData` under `key` (1 to 256 bytes): each
/// byte xor the next byte of the key stream, from its first byte on. The
/// same call encrypts and decrypts.
std::expected<ByteBuffer, std::string> decryptWithRC4(std::string_view encryptedData,
                                                      std::span<const std::uint8_t> key);

}  // namespace nft

namespace nft {

/// Succeeds when this system's OpenSSL can do RC4; otherwise says why not,
/// so that a missing provider is not mistaken for a wrong key.
std::expected<void, std::string> checkRc4Available();

}  // namespace nft
