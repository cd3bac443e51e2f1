#include "crypto/md5.h"

#include <openssl/evp.h>

#include "crypto/openssl_context.h"

namespace nft {

std::expected<Md5Digest, std::string> md5Digest(std::string_view bytes) {
  auto md5 = fetchMd5();
  if (!md5) return std::unexpected(md5.error());
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, *md5, nullptr) != 1 ||
      length != digest.size()) {
    return std::unexpected("MD5 digest failed");
  }
  return digest;
}

}  // namespace nft
