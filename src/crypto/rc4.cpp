/*
 * Runs RC4 through OpenSSL's EVP cipher calls. Rc4Stream::create checks the key size, fetches RC4
 * from the shared library context and keys a fresh EVP context. apply then runs the key stream
 * over input of any length, going on where the previous call stopped. decryptWithRC4 joins the two
 * over one buffer, and checkRc4Available only tells whether the fetch succeeded.
 */
#include "crypto/rc4.h"

#include <algorithm>

#include <openssl/evp.h>

#include "crypto/openssl_context.h"

namespace nft {

namespace {

constexpr std::size_t kMaxKeyBytes = 256;
// EVP takes lengths as int; a larger input goes through in pieces.
constexpr std::size_t kMaxUpdateBytes = 1u << 30;

std::unexpected<std::string> cipherFailure(std::string_view reason) {
  return std::unexpected("failed to create RC4 cipher: " + std::string(reason));
}

}  // namespace

void Rc4Stream::ContextFree::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

std::expected<Rc4Stream, std::string> Rc4Stream::create(std::span<const std::uint8_t> key) {
  // An empty key or one longer than 256 bytes is refused before any OpenSSL call, and the message
  // names the size.
  if (key.empty() || key.size() > kMaxKeyBytes) {
    return cipherFailure("invalid key size " + std::to_string(key.size()));
  }
  auto rc4 = fetchRc4();
  if (!rc4) return std::unexpected(rc4.error());
  Rc4Stream stream(EVP_CIPHER_CTX_new());
  EVP_CIPHER_CTX* context = stream.context_.get();
  // The cipher is chosen first, then the key length is set, then the key is given. The length has
  // to be in place before the key arrives, or the context would key with its default length.
  if (context == nullptr || EVP_EncryptInit_ex2(context, *rc4, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key.size())) != 1 ||
      EVP_EncryptInit_ex2(context, nullptr, key.data(), nullptr, nullptr) != 1) {
    return cipherFailure("the cipher rejected the key");
  }
  return stream;
}

std::expected<void, std::string> Rc4Stream::apply(std::string_view in, std::uint8_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  for (std::size_t done = 0; done < in.size();) {
    // Example: a 3 GiB input goes through as three calls of 2^30 bytes each, and every one of
    // those fits in an int.
    const int piece = static_cast<int>(std::min(in.size() - done, kMaxUpdateBytes));
    int written = 0;
    // A stream cipher gives one byte out for each byte in, so any other count is treated as a
    // failure.
    if (EVP_EncryptUpdate(context_.get(), out + done, &written, bytes + done, piece) != 1 || written != piece) {
      return std::unexpected(std::string("RC4 transform failed"));
    }
    done += static_cast<std::size_t>(piece);
  }
  return {};
}

std::expected<ByteBuffer, std::string> decryptWithRC4(std::string_view encryptedData,
                                                      std::span<const std::uint8_t> key) {
  auto stream = Rc4Stream::create(key);
  if (!stream) return std::unexpected(stream.error());
  auto decrypted = ByteBuffer::allocate(encryptedData.size());
  if (!decrypted) return std::unexpected(std::string("out of memory for the decrypted data"));
  if (auto applied = stream->apply(encryptedData, decrypted->data()); !applied) {
    return std::unexpected(applied.error());
  }
  return std::move(*decrypted);
}

std::expected<void, std::string> checkRc4Available() {
  auto rc4 = fetchRc4();
  if (!rc4) return std::unexpected(rc4.error());
  return {};
}

}  // namespace nft
