#pragma once

#include <cstdint>
#include <expected>
#include <memory>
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

/// The same, a piece at a time, so that an image of any size passes
/// through a small buffer: the bytes and digest equal decryptAndDigest's
/// over the pieces put together.
class DecryptingDigest {
 public:
  /// Fails only on a key of the wrong size, or when memory runs out.
  static std::expected<DecryptingDigest, std::string> start(std::span<const std::uint8_t> key);
  DecryptingDigest(DecryptingDigest&&) noexcept;
  DecryptingDigest& operator=(DecryptingDigest&&) noexcept;
  ~DecryptingDigest();

  /// Decrypts the next `length` bytes of `in` into `out` (which may be
  /// `in`). Every piece but the last must be a multiple of 64 bytes long;
  /// where one is not, the bytes still come out right, but not the digest.
  void update(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
  /// The MD5 digest of everything decrypted.
  Md5Digest finish();

  /// Pieces of this many bytes keep every call but the last whole.
  static constexpr std::size_t kPieceAlignment = 64;

 private:
  struct State;
  explicit DecryptingDigest(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace nft
