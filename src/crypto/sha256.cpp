#include "crypto/sha256.h"

#include <openssl/evp.h>

#include "util/hex.h"

namespace nft {

std::expected<std::string, std::string> sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("SHA-256 digest failed"));
  }
  return toLowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace nft
