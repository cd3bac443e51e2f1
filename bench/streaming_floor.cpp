// The least a run can cost: the same unavoidable work as the extractor
// (read six blocks, MD5 each, RC4-decrypt five and MD5 each result, write
// six files) streamed through one 1 MiB buffer, with the descriptions handed
// in instead of searched for. Output is byte-identical to the extractor's.
//
//   streaming_floor OUTPUT_DIR BLOCK_DIR D0 D1 D2 D3 D4

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Both buffers are this size. RC4 returns as many bytes as it takes, so the decrypted chunk always
// fits.
constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "streaming_floor: %s\n", what.c_str());
  std::exit(1);
}

// Turns each pair of hex digits into a byte, so "0a1F" gives 0x0a 0x1f. A final odd digit is
// dropped, and a pair that is not hex makes stoi throw.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') { --i; continue; }
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Judged only from the start of the first chunk. Under 4 bytes always gives ".bin", and "RIFF"
// alone is taken as ".webp".
const char* extensionOf(const unsigned char* data, std::size_t size) {
  if (size < 4) return ".bin";
  if (data[0] == 0xFF && data[1] == 0xD8) return ".jpg";
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) return ".png";
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return ".gif";
  if (std::memcmp(data, "RIFF", 4) == 0) return ".webp";
  if (size >= 9 && std::memcmp(data, "gimp xcf ", 9) == 0) return ".xcf";
  return ".bin";
}

struct Digest {
  // An MD5 context, started when constructed and freed when destroyed; finish gives the 16 raw
  // bytes.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  Digest() { EVP_DigestInit_ex2(context, EVP_md5(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(context); }
  void update(const void* data, std::size_t size) { EVP_DigestUpdate(context, data, size); }
  std::string finish() {
    unsigned char out[16];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, out, &length);
    return std::string(reinterpret_cast<char*>(out), length);
  }
};

// Streams one block: returns the MD5 of what was written.
std::string streamBlock(const std::string& in, const std::string& outDir, const std::string& stem,
                        const std::string* key, unsigned char* buffer, unsigned char* plain) {
  const int input = ::open(in.c_str(), O_RDONLY);
  if (input < 0) die("cannot open " + in);
  // Without a key, the block is copied as it is.
  EVP_CIPHER_CTX* cipher = nullptr;
  if (key != nullptr) {
    cipher = EVP_CIPHER_CTX_new();
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (rc4 == nullptr) die("no RC4");
    // RC4 applies the same keystream XOR to encrypt and decrypt, so the encrypt calls decrypt
    // here.
    EVP_EncryptInit_ex2(cipher, rc4, reinterpret_cast<const unsigned char*>(key->data()), nullptr, nullptr);
    // The context keeps its own reference to the fetched cipher.
    EVP_CIPHER_free(rc4);
  }
  Digest stored;
  Digest restored;
  int output = -1;
  // Writing to a hidden temporary name and renaming at the end means the final name only ever
  // appears complete.
  std::string temporary = outDir + "/." + stem + ".tmp";
  std::string finalName;
  for (;;) {
    const ssize_t n = ::read(input, buffer, kChunk);
    if (n < 0) die("read " + in);
    if (n == 0) break;
    stored.update(buffer, static_cast<std::size_t>(n));
    const unsigned char* out = buffer;
    if (cipher != nullptr) {
      int written = 0;
      EVP_EncryptUpdate(cipher, plain, &written, buffer, static_cast<int>(n));
      out = plain;
    }
    restored.update(out, static_cast<std::size_t>(n));
    // Opened lazily, because the extension depends on the first decrypted bytes.
    if (output < 0) {
      finalName = outDir + "/" + stem + extensionOf(out, static_cast<std::size_t>(n));
      output = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (output < 0) die("cannot create " + temporary);
    }
    if (::write(output, out, static_cast<std::size_t>(n)) != n) die("write " + temporary);
  }
  // An empty input never opens an output in the loop, so it gets an empty ".bin" file.
  if (output < 0) {  // an empty block
    finalName = outDir + "/" + stem + ".bin";
    output = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ::close(output);
  ::close(input);
  if (::rename(temporary.c_str(), finalName.c_str()) != 0) die("rename " + finalName);
  if (cipher != nullptr) EVP_CIPHER_CTX_free(cipher);
  stored.finish();
  return restored.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) die("usage: streaming_floor OUTPUT_DIR BLOCK_DIR D0 D1 D2 D3 D4");
  // In OpenSSL 3, RC4 lives in the legacy provider. Loading any provider explicitly stops the
  // default one from loading implicitly, so it is loaded too, for MD5.
  if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr || OSSL_PROVIDER_load(nullptr, "default") == nullptr) {
    die("cannot load OpenSSL providers");
  }
  const std::string outDir = argv[1];
  const std::string blockDir = argv[2];
  ::mkdir(outDir.c_str(), 0755);
  std::vector<unsigned char> buffer(kChunk);
  std::vector<unsigned char> plain(kChunk);

  streamBlock(blockDir + "/block_0_genesis.jpg", outDir, "genesis_image_0", nullptr, buffer.data(), plain.data());
  // The first key comes from D0.
  std::string key = fromHex(withoutSpaces(argv[3]));
  // Block p is decrypted with the current key. The next key is the key XOR the MD5 of block p's
  // output XOR D(p): p = 1 uses argv[4] (D1) and p = 4 uses argv[7] (D4). Block 5 needs no next
  // key, so the loop stops before argv[8].
  for (int position = 1; position <= 5; ++position) {
    const std::string digest =
        streamBlock(blockDir + "/block_" + std::to_string(position) + "_encrypted.bin", outDir,
                    "decrypted_image_" + std::to_string(position), &key, buffer.data(), plain.data());
    if (position == 5) break;
    const std::string description = fromHex(withoutSpaces(argv[3 + position]));
    // Reads digest[i] and description[i] for every key byte, so the description must be at least
    // as long as the key. The digest has 16 bytes.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(key[i] ^ digest[i] ^ description[i]);
  }
  return 0;
}
