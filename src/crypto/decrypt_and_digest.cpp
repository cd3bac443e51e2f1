#include "crypto/decrypt_and_digest.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "crypto/md5_constants.h"

namespace nft {

namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kMaxKeyBytes = 256;

// MD5 reads its message as little-endian 32-bit words; compress() copies a
// block straight into them, which is right only on a little-endian processor
// (x86-64 and arm64 Linux both are).
static_assert(std::endian::native == std::endian::little, "compress() loads MD5's words in the processor's order");

// RC4 as published: the key schedule, then one state walk per byte. The
// state is kept as 32-bit words, which index and load faster than bytes.
struct Rc4State {
  std::array<std::uint32_t, 256> s;
  std::uint8_t i = 0;
  std::uint8_t j = 0;

  explicit Rc4State(std::span<const std::uint8_t> key) {
    for (std::uint32_t k = 0; k < 256; ++k) s[k] = k;
    std::uint8_t mix = 0;
    for (std::size_t k = 0; k < 256; ++k) {
      mix = static_cast<std::uint8_t>(mix + s[k] + key[k % key.size()]);
      std::swap(s[k], s[mix]);
    }
  }
};

#define NFT_RC4_BYTE(in, out, n)                                            \
  do {                                                                      \
    ++i;                                                                    \
    const std::uint32_t t = s[i];                                           \
    j = static_cast<std::uint8_t>(j + t);                                   \
    const std::uint32_t u = s[j];                                           \
    s[i] = u;                                                               \
    s[j] = t;                                                               \
    (out)[n] = static_cast<std::uint8_t>((in)[n] ^ s[static_cast<std::uint8_t>(t + u)]); \
  } while (0)

void rc4Apply(Rc4State& state, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
  auto& s = state.s;
  std::uint8_t i = state.i, j = state.j;
  for (std::size_t n = 0; n < length; ++n) NFT_RC4_BYTE(in, out, n);
  state.i = i;
  state.j = j;
}

// MD5 as in RFC 1321.
constexpr const auto& kSines = kMd5Sines;
constexpr std::array<int, 16> kShifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

[[gnu::always_inline]] inline std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

struct Md5State {
  std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

// One byte of RC4 beside MD5 step n, for a block whose first byte has an i
// that is a multiple of 64: the byte's i is then the block's first plus
// n + 1, which reaches the end of the state only at the last step. So `si`
// points at the state word of each step's i but the last's (`sLast`), and
// no step spends an instruction on i.
//
// On x86-64 the step is written out, since the compiler spends two
// instructions where one will do on each sum taken modulo 256 (j, and the
// index of the keystream byte): an 8-bit add into the low byte of a
// register whose other bits are zero leaves a ready index. Beside the MD5
// step, which leaves most of the processor idle while it waits on its own
// chain, every instruction saved still counts: 64 MiB took 10% less.
// (NFT_PORTABLE_RC4 asks for the portable step on x86-64 too, to hold the
// two to each other; the arm64 build runs it in every test.)
#if defined(__x86_64__) && !defined(__ILP32__) && !defined(NFT_PORTABLE_RC4)
#define NFT_RC4_STITCHED(n)                                                                    \
  do {                                                                                         \
    std::uint32_t& at = (n) == 63 ? *sLast : si[(n) + 1];                                       \
    std::uint64_t t, u;                                                                        \
    asm("movl %[at], %k[t]\n\t"                                                                \
        "addb %b[t], %b[j]\n\t"                                                                \
        "movl (%[s],%q[j],4), %k[u]\n\t"                                                       \
        "movl %k[u], %[at]\n\t"                                                                \
        "movl %k[t], (%[s],%q[j],4)\n\t"                                                       \
        "addb %b[u], %b[t]\n\t"                                                                \
        "movzbl (%[s],%q[t],4), %k[t]\n\t"                                                     \
        "xorb %[in], %b[t]\n\t"                                                                \
        "movb %b[t], %[out]"                                                                    \
        : [j] "+r"(j), [t] "=&r"(t), [u] "=&r"(u), [at] "+m"(at), [all] "+m"(*sAll),           \
          [out] "=m"(out[n])                                                                    \
        : [s] "r"(s), [in] "m"(in[n])                                                          \
        : "cc");                                                                               \
  } while (0)
#else
#define NFT_RC4_STITCHED(n)                                                                    \
  do {                                                                                         \
    std::uint32_t& at = (n) == 63 ? *sLast : si[(n) + 1];                                       \
    const std::uint32_t t = at;                                                                \
    j = (j + t) & 0xff;                                                                        \
    const std::uint32_t u = s[j];                                                              \
    at = u;                                                                                    \
    s[j] = t;                                                                                  \
    out[n] = static_cast<std::uint8_t>(in[n] ^ s[(t + u) & 0xff]);                             \
  } while (0)
#endif

// Step n of the 64: the round function and message word of its round, on
// the state words in the rotation the step calls for; with `Stitch`, one
// more byte of the next block decrypted beside it. The loops below are
// unrolled whole, so every index and constant is fixed at compile time and
// the state lives in registers.
#define NFT_MD5_STEP(fn, word, n)                                                       \
  do {                                                                                  \
    const std::uint32_t m = w[word] + kSines[n];                                        \
    const int shift = kShifts[((n) / 16) * 4 + (n) % 4];                                \
    if ((n) % 4 == 0) a = b + rotl(a + fn(b, c, d) + m, shift);                         \
    if ((n) % 4 == 1) d = a + rotl(d + fn(a, b, c) + m, shift);                         \
    if ((n) % 4 == 2) c = d + rotl(c + fn(d, a, b) + m, shift);                         \
    if ((n) % 4 == 3) b = c + rotl(b + fn(c, d, a) + m, shift);                         \
    if constexpr (Stitch) NFT_RC4_STITCHED(n);                                          \
  } while (0)
#define NFT_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G and H are written so that the terms without x, the word the step
// waits on, come first: the chain through the 64 steps is what MD5 costs.
// (x & z and y & ~z share no bit, so their sum is their union.)
#define NFT_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define NFT_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define NFT_I(x, y, z) ((y) ^ ((x) | ~(z)))

// One block into the MD5 state; with `Stitch`, the 64 bytes at `in` are
// decrypted into `out` meanwhile, one byte per step, from an RC4 state
// whose i is a multiple of 64.
template <bool Stitch>
[[gnu::always_inline]] inline void compress(Md5State& md5, const std::uint8_t* block, Rc4State& rc4,
                                            const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t w[16];
  std::memcpy(w, block, kBlock);  // little-endian words, as MD5 reads them (asserted above)
  std::uint32_t a = md5.h[0], b = md5.h[1], c = md5.h[2], d = md5.h[3];
  std::uint32_t* const s = rc4.s.data();
  [[maybe_unused]] std::uint32_t* const si = s + rc4.i;
  [[maybe_unused]] std::uint32_t* const sLast = s + static_cast<std::uint8_t>(rc4.i + kBlock);
  [[maybe_unused]] auto* const sAll = reinterpret_cast<std::uint32_t(*)[256]>(s);
  [[maybe_unused]] std::uint64_t j = rc4.j;
#pragma GCC unroll 16
  for (int n = 0; n < 16; ++n) NFT_MD5_STEP(NFT_F, n, n);
#pragma GCC unroll 16
  for (int n = 16; n < 32; ++n) NFT_MD5_STEP(NFT_G, (5 * n + 1) % 16, n);
#pragma GCC unroll 16
  for (int n = 32; n < 48; ++n) NFT_MD5_STEP(NFT_H, (3 * n + 5) % 16, n);
#pragma GCC unroll 16
  for (int n = 48; n < 64; ++n) NFT_MD5_STEP(NFT_I, (7 * n) % 16, n);
  md5.h[0] += a;
  md5.h[1] += b;
  md5.h[2] += c;
  md5.h[3] += d;
  if (Stitch) {
    rc4.i = static_cast<std::uint8_t>(rc4.i + kBlock);
    rc4.j = static_cast<std::uint8_t>(j);
  }
}

#undef NFT_MD5_STEP
#undef NFT_F
#undef NFT_G
#undef NFT_H
#undef NFT_I
#undef NFT_RC4_BYTE
#undef NFT_RC4_STITCHED

// The last bytes (fewer than a block), the 0x80 marker, zeros and the
// length in bits: one or two blocks.
Md5Digest finish(Md5State& md5, Rc4State& rc4, const std::uint8_t* tail, std::size_t tailLength,
                 std::uint64_t totalLength) {
  std::uint8_t last[2 * kBlock] = {};
  if (tailLength > 0) std::memcpy(last, tail, tailLength);  // an empty input may have no buffer at all
  last[tailLength] = 0x80;
  const std::size_t blocks = tailLength + 1 + 8 <= kBlock ? 1 : 2;
  const std::uint64_t bits = totalLength * 8;
  for (int k = 0; k < 8; ++k) last[blocks * kBlock - 8 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  for (std::size_t b = 0; b < blocks; ++b) compress<false>(md5, last + b * kBlock, rc4, nullptr, nullptr);
  Md5Digest digest{};
  for (int w = 0; w < 4; ++w) {
    for (int k = 0; k < 4; ++k) digest[w * 4 + k] = static_cast<std::uint8_t>(md5.h[w] >> (8 * k));
  }
  return digest;
}

}  // namespace

struct DecryptingDigest::State {
  Rc4State rc4;
  Md5State md5;
  std::uint64_t length = 0;
  std::uint8_t tail[kBlock] = {};
  std::size_t tailLength = 0;

  explicit State(std::span<const std::uint8_t> key) : rc4(key) {}
};

DecryptingDigest::DecryptingDigest(std::unique_ptr<State> state) : state_(std::move(state)) {}
DecryptingDigest::DecryptingDigest(DecryptingDigest&&) noexcept = default;
DecryptingDigest& DecryptingDigest::operator=(DecryptingDigest&&) noexcept = default;
DecryptingDigest::~DecryptingDigest() = default;

std::expected<DecryptingDigest, std::string> DecryptingDigest::start(std::span<const std::uint8_t> key) {
  if (key.empty() || key.size() > kMaxKeyBytes) {
    return std::unexpected("failed to create RC4 cipher: invalid key size " + std::to_string(key.size()));
  }
  auto* state = new (std::nothrow) State(key);
  if (state == nullptr) return std::unexpected(std::string("out of memory for the cipher"));
  return DecryptingDigest(std::unique_ptr<State>(state));
}

void DecryptingDigest::update(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
  State& state = *state_;
  state.length += length;
  const std::size_t blocks = length / kBlock;
  if (blocks > 0) {
    // Block b is hashed while block b + 1 is decrypted; the first is
    // decrypted alone, and the last whole block is hashed alone.
    rc4Apply(state.rc4, in, out, kBlock);
    for (std::size_t b = 0; b + 1 < blocks; ++b) {
      const std::uint8_t* next = in + (b + 1) * kBlock;
      std::uint8_t* nextOut = out + (b + 1) * kBlock;
      if (state.rc4.i % kBlock == 0) {
        compress<true>(state.md5, out + b * kBlock, state.rc4, next, nextOut);
      } else {
        // Only where an earlier piece broke the rule of whole blocks,
        // which leaves the digest wrong but must not leave the state.
        compress<false>(state.md5, out + b * kBlock, state.rc4, nullptr, nullptr);
        rc4Apply(state.rc4, next, nextOut, kBlock);
      }
    }
    compress<false>(state.md5, out + (blocks - 1) * kBlock, state.rc4, nullptr, nullptr);
  }
  const std::size_t tail = length - blocks * kBlock;
  rc4Apply(state.rc4, in + blocks * kBlock, out + blocks * kBlock, tail);
  if (tail > 0) std::memcpy(state.tail, out + blocks * kBlock, tail);
  state.tailLength = tail;
}

Md5Digest DecryptingDigest::finish() {
  State& state = *state_;
  return nft::finish(state.md5, state.rc4, state.tail, state.tailLength, state.length);
}

std::expected<Md5Digest, std::string> decryptAndDigest(std::string_view encrypted, std::span<const std::uint8_t> key,
                                                       std::uint8_t* out) {
  auto digest = DecryptingDigest::start(key);
  if (!digest) return std::unexpected(digest.error());
  digest->update(reinterpret_cast<const std::uint8_t*>(encrypted.data()), out, encrypted.size());
  return digest->finish();
}

}  // namespace nft
