// The stitched RC4+MD5 kernel against OpenSSL's RC4 followed by its MD5:
// the first byte gives the key's length (1 to 256), then come the key and
// the data; the decrypted bytes and the digest must match.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/decrypt_and_digest.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t keyLength = std::min<std::size_t>(1 + data[0], size - 1);
  const std::span<const std::uint8_t> key(data + 1, keyLength);
  const std::string_view encrypted(reinterpret_cast<const char*>(data) + 1 + keyLength, size - 1 - keyLength);

  std::vector<std::uint8_t> plain(encrypted.size() + 1);
  const auto digest = nft::decryptAndDigest(encrypted, key, plain.data());
  const auto reference = nft::decryptWithRC4(encrypted, key);
  if (!digest || !reference) std::abort();
  if (!encrypted.empty() && std::memcmp(plain.data(), reference->data(), encrypted.size()) != 0) std::abort();
  if (*digest != *nft::md5Digest(reference->view())) std::abort();
  return 0;
}
