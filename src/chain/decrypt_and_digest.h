#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "crypto/md5.h"

namespace nft {

/// Decrypts `encrypted` with RC4 under `key` (1 to 256 bytes) into `out`
/// (room for as many bytes; may be the input itself) and returns the MD5
/// digest of the decrypted bytes: the same bytes and digest as OpenSSL's
/// RC4 followed by its MD5, in one pass.
///
/// RC4 and MD5 are each a chain of dependent steps that keeps a core's
/// execution units mostly idle, so the two are stitched: while one 64-byte
/// block is hashed, the next is decrypted, one RC4 byte beside each of the
/// 64 MD5 steps, and the processor runs both chains side by side at about
/// the cost of the slower one. Fails only on a key of the wrong size.
std::expected<Md5Digest, std::string> decryptAndDigest(std::string_view encrypted, std::span<const std::uint8_t> key,
                                                       std::uint8_t* out);

}  // namespace nft
