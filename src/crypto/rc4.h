#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/byte_buffer.h"

struct evp_cipher_ctx_st;

namespace nft {

/// An RC4 key stream, applied piece by piece: the pieces together get the
/// same bytes as the whole would in one call.
class Rc4Stream {
 public:
  /// A stream keyed with `key` (1 to 256 bytes); fails with "failed to
  /// create RC4 cipher: ..." if the cipher rejects the key, or says so if
  /// this system's OpenSSL cannot do RC4 at all.
  static std::expected<Rc4Stream, std::string> create(std::span<const std::uint8_t> key);

  /// Writes `in` xor the next `in.size()` key-stream bytes to `out`, which
  /// has room for as many (and may be `in` itself).
  std::expected<void, std::string> apply(std::string_view in, std::uint8_t* out);

 private:
  struct ContextFree {
    void operator()(evp_cipher_ctx_st* context) const;
  };
  explicit Rc4Stream(evp_cipher_ctx_st* context) : context_(context) {}
  std::unique_ptr<evp_cipher_ctx_st, ContextFree> context_;
};

/// The RC4 transform of `encryptedData` under `key` (1 to 256 bytes): each
/// byte xor the next byte of the key stream, from its first byte on. The
/// same call encrypts and decrypts.
std::expected<ByteBuffer, std::string> decryptWithRC4(std::string_view encryptedData,
                                                      std::span<const std::uint8_t> key);

/// Succeeds when this system's OpenSSL can do RC4; otherwise says why not,
/// so that a missing provider is not mistaken for a wrong key.
std::expected<void, std::string> checkRc4Available();

}  // namespace nft
