/*
 * Declares an MD5 hasher over an OpenSSL digest context that is only forward-declared, so callers
 * need no OpenSSL headers. The unique_ptr with ContextFree frees the context and makes Md5Hasher
 * move-only, and only create can build one.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace nft {

using Md5Digest = std::array<std::uint8_t, 16>;

/// An MD5 digest fed piece by piece.
class Md5Hasher {
 public:
  static std::expected<Md5Hasher, std::string> create();
  std::expected<void, std::string> update(std::string_view bytes);
  std::expected<Md5Digest, std::string> finish();

 private:
  struct ContextFree {
    void operator()(evp_md_ctx_st* context) const;
  };
  explicit Md5Hasher(evp_md_ctx_st* context) : context_(context) {}
  std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

/// The MD5 digest of `bytes`.
std::expected<Md5Digest, std::string> md5Digest(std::string_view bytes);

}  // namespace nft
