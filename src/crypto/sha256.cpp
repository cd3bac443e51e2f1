/*
 * Computes SHA-256 digests with OpenSSL's EVP interface and returns them as lowercase hex, either
 * in one call or fed piece by piece through Sha256Stream. The stream's State owns an EVP context
 * and an ok flag. A failed step clears ok, so later add calls do nothing and finish reports the
 * failure.
 */
#include "crypto/sha256.h"

#include <new>
#include <openssl/evp.h>

#include "util/hex.h"

namespace nft {

namespace {

std::unexpected<std::string> digestFailed() { return std::unexpected(std::string("SHA-256 digest failed")); }

}  // namespace

std::expected<std::string, std::string> sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return digestFailed();
  return toLowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

struct Sha256Stream::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // False when the context could not be allocated or initialised; add and finish test it before
  // touching context.
  bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;

  ~State() { EVP_MD_CTX_free(context); }
};

// Nothrow new leaves state_ null when memory runs out, which started() reports.
Sha256Stream::Sha256Stream() : state_(new (std::nothrow) State) {}
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) {
  if (state_ == nullptr || !state_->ok) return;
  state_->ok = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

std::expected<std::string, std::string> Sha256Stream::finish() {
  if (state_ == nullptr || !state_->ok) return digestFailed();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Cleared before finalising, so a second finish call fails even when this one succeeds.
  state_->ok = false;  // finished: nothing more can be added
  if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return digestFailed();
  return toLowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace nft
