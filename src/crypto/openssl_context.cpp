/*
 * Keeps one OpenSSL library context for the process and fetches MD5 and RC4 from it once, on the
 * first call to fetchMd5 or fetchRc4. Each algorithm is stored as either a pointer or an error
 * message, so a failure is reported again on every later call and never retried.
 */
#include "crypto/openssl_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace nft {

namespace {

// Takes the oldest queued error and then empties the queue, so a later failure does not report a
// stale reason. A code of zero means nothing was queued.
std::string lastOpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A library context of our own keeps the providers we load apart from any
// the process's OpenSSL configuration sets up. It lives for the whole
// process; the algorithms fetched from it are kept with it.
struct CryptoContext {
  OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
  std::expected<const EVP_MD*, std::string> md5 = std::unexpected("not fetched");
  std::expected<const EVP_CIPHER*, std::string> rc4 = std::unexpected("not fetched");

  CryptoContext() {
    // Without a context, both algorithms carry the same failure and no provider is loaded.
    if (library == nullptr) {
      const std::string failure = "cannot create an OpenSSL library context: " + lastOpenSslError();
      md5 = std::unexpected(failure);
      rc4 = std::unexpected(failure);
      return;
    }
    md5 = fetchDigest();
    rc4 = fetchCipher();
  }

  std::expected<const EVP_MD*, std::string> fetchDigest() {
    if (OSSL_PROVIDER_load(library, "default") == nullptr) {
      return std::unexpected("cannot load OpenSSL's default provider (needed for MD5): " +
                             lastOpenSslError());
    }
    const EVP_MD* digest = EVP_MD_fetch(library, "MD5", nullptr);
    if (digest == nullptr) return std::unexpected("OpenSSL offers no MD5: " + lastOpenSslError());
    return digest;
  }

  std::expected<const EVP_CIPHER*, std::string> fetchCipher() {
    // The legacy provider is loaded apart from the default one, so a system without it still gets
    // MD5.
    if (OSSL_PROVIDER_load(library, "legacy") == nullptr) {
      return std::unexpected("cannot load OpenSSL's legacy provider (needed for RC4): " +
                             lastOpenSslError());
    }
    const EVP_CIPHER* cipher = EVP_CIPHER_fetch(library, "RC4", nullptr);
    if (cipher == nullptr) return std::unexpected("OpenSSL offers no RC4: " + lastOpenSslError());
    return cipher;
  }
};

CryptoContext& cryptoContext() {
  // C++ runs this initialization once, even when several threads make the first call together.
  static CryptoContext context;
  return context;
}

}  // namespace

std::expected<const EVP_MD*, std::string> fetchMd5() { return cryptoContext().md5; }

std::expected<const EVP_CIPHER*, std::string> fetchRc4() { return cryptoContext().rc4; }

}  // namespace nft
