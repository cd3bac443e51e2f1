/*
 * Builds the reference side of a six-block test chain with libcrypto alone: MD5, SHA-256 and RC4
 * helpers feed referenceKeys, which derives each block's key from the original description and the
 * plain images and descriptions before it. FixtureChain loads the fixture images. blockBytes
 * encrypts those whose block name holds "encrypted" under those keys, and writeBlocks puts the
 * result on disk. manifest lists each image's SHA-256 under its restored name. Nothing is cached:
 * each call recomputes keys and ciphertexts from the fixture fields.
 */
#include "support/chain_maker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdexcept>

#include "support/hex.h"

namespace nft::testing {

namespace {

// Xors `b` into the leading bytes of `a`; the result keeps the length of `a`, and any bytes of `a`
// past the end of `b` stay as they were.
std::string xorBytes(std::string a, std::string_view b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

void writeBytes(const std::string& path, std::string_view bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string referenceMd5(std::string_view data) {
  unsigned char digest[16];
  std::size_t length = 0;
  // The digest is returned as raw bytes, not hex, because referenceKeys xors it straight into a
  // key.
  if (EVP_Q_digest(nullptr, "MD5", nullptr, data.data(), data.size(), digest, &length) != 1) {
    throw std::runtime_error("MD5 failed");
  }
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string referenceSha256Hex(std::string_view data) {
  unsigned char digest[32];
  std::size_t length = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), digest, &length) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return toHex(std::string_view(reinterpret_cast<char*>(digest), length));
}

std::string referenceRc4(std::string_view data, std::string_view key) {
  // Both providers are loaded once, on the first call. RC4 sits in OpenSSL's legacy provider, and
  // once any provider is loaded by hand the default one is no longer loaded on its own, so both
  // are asked for.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // RC4 takes keys of any length from 1 to 256 bytes; OpenSSL assumes 16 unless told.
  if (legacy == nullptr || base == nullptr || rc4 == nullptr || context == nullptr ||
      EVP_EncryptInit_ex2(context, rc4, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key.size())) != 1 ||
      EVP_EncryptInit_ex2(context, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                          nullptr) != 1) {
    throw std::runtime_error("RC4 unavailable");
  }
  std::string out(data.size(), '\0');
  int written = 0;
  // RC4 is a stream cipher, so the output is exactly as long as the input and no final call is
  // needed; empty input skips the update altogether.
  if (!data.empty()) {
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  }
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(rc4);
  return out;
}

std::vector<std::string> referenceKeys(std::string_view originalDescription,
                                       const std::vector<std::string>& images,
                                       const std::vector<std::string>& descriptions) {
  std::vector<std::string> keys(images.size());
  // Position 1 is keyed with the original description's bytes; keys[0] stays empty, as block 0 is
  // not encrypted.
  std::string key = fromHex(originalDescription);
  for (std::size_t position = 1; position < images.size(); ++position) {
    // Each later key folds in the position just before it: key(p) = key(p-1) xor MD5(images[p-1])
    // xor descriptions[p-1]. For p = 2 that is the original description's 16 bytes xored with the
    // MD5 of images[1] and the bytes of descriptions[1].
    if (position > 1) {
      key = xorBytes(key, referenceMd5(images[position - 1]));
      key = xorBytes(key, fromHex(descriptions[position - 1]));
    }
    keys[position] = key;
  }
  return keys;
}

std::string fixture(std::string_view name) {
  // NFT_TEST_DATA_DIR comes from the build; the whole file is read as binary.
  const std::string path = std::string(NFT_TEST_DATA_DIR) + "/" + std::string(name);
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("missing fixture " + path);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// descriptions[1] is written with spaces, which fromHex drops before decoding.
FixtureChain::FixtureChain()
    : images{fixture("genesis.jpg"), fixture("img1.png"), fixture("img2.jpg"),
             fixture("img3.gif"),    fixture("img4.png"), fixture("img5.jpg")},
      descriptions{"", "a1b2c3d4 e5f60718 293a4b5c 6d7e8f90", "FEDCBA98765432100123456789ABCDEF",
                   "5555aaaa5555aaaa5555aaaa5555aaaa", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", ""} {}

std::string FixtureChain::manifest() const {
  std::string text;
  for (std::size_t position = 0; position < images.size(); ++position) {
    // Each line is the digest, two spaces, the name and a newline, in position order.
    text += referenceSha256Hex(images[position]) + "  " + restoredNames[position] + "\n";
  }
  return text;
}

std::vector<std::string> FixtureChain::blockBytes() const {
  const std::vector<std::string> keys = referenceKeys(originalDescription, images, descriptions);
  std::vector<std::string> bytes;
  for (std::size_t position = 0; position < images.size(); ++position) {
    // Encryption is chosen by the block name, so block 0 stays clear and the empty keys[0] is
    // never used.
    const bool encrypted = blockNames[position].find("encrypted") != std::string::npos;
    bytes.push_back(encrypted ? referenceRc4(images[position], keys[position]) : images[position]);
  }
  return bytes;
}

void FixtureChain::writeBlocks(const std::string& dir) const {
  // Missing parents are made, and existing block files are overwritten because writeBytes
  // truncates.
  std::filesystem::create_directories(dir);
  const std::vector<std::string> bytes = blockBytes();
  for (std::size_t position = 0; position < images.size(); ++position) {
    writeBytes(dir + "/" + blockNames[position], bytes[position]);
  }
}

}  // namespace nft::testing
