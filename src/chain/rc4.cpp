/*
 * Runs RC4 through OpenSSL's EVP calls. Each call fetches and keys a fresh context, then feeds the
 * input through it in pieces small enough for EVP's int lengths, into a buffer of the same size. A
 * separate check fetches the cipher alone, so a missing provider shows up before any key is tried.
 */
#include "chain/rc4.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/evp.h>

#include "crypto/openssl_context.h"

namespace nft {

namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// RC4 keys run from 1 to 256 bytes; a key outside that range is refused before OpenSSL sees it.
constexpr std::size_t kMaxKeyBytes = 256;
// EVP takes lengths as int; a larger input goes through in pieces.
constexpr std::size_t kMaxUpdateBytes = 1u << 30;

std::unexpected<std::string> cipherFailure(std::string_view reason) {
  return std::unexpected("failed to create RC4 cipher: " + std::string(reason));
}

std::expected<CipherContext, std::string> keyedContext(std::span<const std::uint8_t> key) {
  if (key.empty() || key.size() > kMaxKeyBytes) {
    return cipherFailure("invalid key size " + std::to_string(key.size()));
  }
  auto rc4 = fetchRc4();
  if (!rc4) return std::unexpected(rc4.error());
  CipherContext context(EVP_CIPHER_CTX_new());
  // The cipher is set first with no key, so that the key length can be changed from RC4's default
  // before the key itself is loaded.
  if (!context || EVP_EncryptInit_ex2(context.get(), *rc4, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) != 1 ||
      EVP_EncryptInit_ex2(context.get(), nullptr, key.data(), nullptr, nullptr) != 1) {
    return cipherFailure("the cipher rejected the key");
  }
  return context;
}

}  // namespace

std::expected<ByteBuffer, std::string> decryptWithRC4(std::string_view encryptedData,
                                                      std::span<const std::uint8_t> key) {
  auto context = keyedContext(key);
  if (!context) return std::unexpected(context.error());

  ByteBuffer decrypted(encryptedData.size());
  const auto* in = reinterpret_cast<const unsigned char*>(encryptedData.data());
  std::size_t done = 0;
  while (done < encryptedData.size()) {
    // A 3 GiB input goes through as three 1 GiB pieces, and each piece carries on the key stream
    // where the last one stopped, because the context keeps its state.
    const int piece = static_cast<int>(std::min(encryptedData.size() - done, kMaxUpdateBytes));
    int written = 0;
    // RC4 is a stream cipher, so each piece must come out the same length it went in; any other
    // length is treated as a failure.
    if (EVP_EncryptUpdate(context->get(), decrypted.data() + done, &written, in + done, piece) != 1 ||
        written != piece) {
      return std::unexpected(std::string("RC4 transform failed"));
    }
    done += static_cast<std::size_t>(piece);
  }
  return decrypted;
}

}  // namespace nft

namespace nft {

std::expected<void, std::string> checkRc4Available() {
  auto rc4 = fetchRc4();
  if (!rc4) return std::unexpected(rc4.error());
  return {};
}

}  // namespace nft
