/*
 * Draws 16 bytes from OpenSSL's RAND_bytes and returns them as lowercase hex, or an error if the
 * generator fails.
 */
#include "crypto/random.h"

#include <openssl/rand.h>

#include "util/hex.h"

namespace nft {

std::expected<std::string, std::string> randomHexDescription() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return std::unexpected(std::string("the secure random source failed"));
  }
  return toLowerHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace nft
