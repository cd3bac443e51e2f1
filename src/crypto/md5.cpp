/*
 * Computes MD5 through OpenSSL's EVP digest calls, using the algorithm fetched once by fetchMd5.
 * Md5Hasher owns one EVP context, freed by ContextFree. create sets the context up, update feeds
 * it bytes, and finish writes the 16-byte digest. md5Digest runs these three in that order over
 * one buffer. A failed EVP call becomes "MD5 digest failed".
 */
#include "crypto/md5.h"

#include <openssl/evp.h>

#include "crypto/openssl_context.h"

namespace nft {

void Md5Hasher::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

std::expected<Md5Hasher, std::string> Md5Hasher::create() {
  auto md5 = fetchMd5();
  if (!md5) return std::unexpected(md5.error());
  Md5Hasher hasher(EVP_MD_CTX_new());
  // A failed EVP_MD_CTX_new leaves context_ null, and testing it first keeps the init call off a
  // null pointer.
  if (!hasher.context_ || EVP_DigestInit_ex2(hasher.context_.get(), *md5, nullptr) != 1) {
    return std::unexpected(std::string("MD5 digest failed"));
  }
  return hasher;
}

std::expected<void, std::string> Md5Hasher::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
    return std::unexpected(std::string("MD5 digest failed"));
  }
  return {};
}

std::expected<Md5Digest, std::string> Md5Hasher::finish() {
  Md5Digest digest{};
  unsigned int length = 0;
  // A reported length other than 16 is refused, since it would leave part of the zero-filled array
  // unwritten.
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::unexpected(std::string("MD5 digest failed"));
  }
  return digest;
}

std::expected<Md5Digest, std::string> md5Digest(std::string_view bytes) {
  auto hasher = Md5Hasher::create();
  if (!hasher) return std::unexpected(hasher.error());
  if (auto updated = hasher->update(bytes); !updated) return std::unexpected(updated.error());
  return hasher->finish();
}

}  // namespace nft
