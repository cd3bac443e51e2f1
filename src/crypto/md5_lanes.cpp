#include "crypto/md5_lanes.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

// MD5 (RFC 1321) over up to eight inputs at once with AVX2.
//
// Each 256-bit register holds one 32-bit MD5 state word for eight inputs
// ("lanes"), so every vector instruction advances eight independent hashes
// by the same step. Per round, the 64-byte block of each lane is loaded as
// two rows of eight words and an 8x8 transpose turns the rows into sixteen
// vectors, vector i holding message word i of every lane.
//
// Lanes finish separately: each lane runs through its whole 64-byte blocks
// straight from the input, then through one or two blocks of its own tail
// (the last bytes, the 0x80 marker, zeros and the bit length) in a small
// buffer. When a lane has taken its last block its state is read out as
// its digest; from then on it is fed a block of zeros and its state is
// ignored. Nothing here depends on the input's content beyond its bytes,
// and nothing reads past an input's end.

namespace nft {

namespace {

constexpr int kLanes = 8;
constexpr std::size_t kBlock = 64;

// A lane's input as MD5 sees it: whole blocks from the data, then a padded tail.
struct Lane {
  const std::uint8_t* data = nullptr;
  std::size_t wholeBlocks = 0;
  std::size_t tailBlocks = 0;
  alignas(32) std::uint8_t tail[2 * kBlock] = {};

  void set(std::string_view input) {
    data = reinterpret_cast<const std::uint8_t*>(input.data());
    wholeBlocks = input.size() / kBlock;
    const std::size_t rest = input.size() % kBlock;
    std::memset(tail, 0, sizeof tail);
    if (rest > 0) std::memcpy(tail, data + wholeBlocks * kBlock, rest);
    tail[rest] = 0x80;
    tailBlocks = rest + 1 + 8 <= kBlock ? 1 : 2;
    const std::uint64_t bits = static_cast<std::uint64_t>(input.size()) * 8;  // modulo 2^64, as MD5 says
    for (int i = 0; i < 8; ++i) tail[tailBlocks * kBlock - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  std::size_t blocks() const { return wholeBlocks + tailBlocks; }
  const std::uint8_t* block(std::size_t index) const {
    return index < wholeBlocks ? data + index * kBlock : tail + (index - wholeBlocks) * kBlock;
  }
};

#define NFT_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

NFT_AVX2 __m256i add(__m256i x, __m256i y) { return _mm256_add_epi32(x, y); }
NFT_AVX2 __m256i rotl(__m256i x, int s) {
  return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
}
NFT_AVX2 __m256i f(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
NFT_AVX2 __m256i g(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
}
NFT_AVX2 __m256i h(__m256i b, __m256i c, __m256i d) { return _mm256_xor_si256(_mm256_xor_si256(b, c), d); }
NFT_AVX2 __m256i i(__m256i b, __m256i c, __m256i d) {
  return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
}

// Rows r[0..7] (eight words of one lane each) become columns: r[j] holds word j of every lane.
NFT_AVX2 void transpose(__m256i r[8]) {
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

constexpr std::array<std::uint32_t, 64> kSines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

#define NFT_STEP(fn, a, b, c, d, word, s, k) \
  a = add(b, rotl(add(add(a, fn(b, c, d)), add(m[word], _mm256_set1_epi32(static_cast<int>(kSines[k])))), s))

// One 64-byte block of every lane into the state.
NFT_AVX2 void compress(__m256i state[4], const std::uint8_t* const blocks[kLanes]) {
  __m256i m[16];
  for (int half = 0; half < 2; ++half) {
    for (int lane = 0; lane < kLanes; ++lane) {
      m[half * 8 + lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[lane] + half * 32));
    }
    transpose(m + half * 8);
  }
  __m256i a = state[0], b = state[1], c = state[2], d = state[3];
  for (int k = 0; k < 16; k += 4) {
    NFT_STEP(f, a, b, c, d, k, 7, k);
    NFT_STEP(f, d, a, b, c, k + 1, 12, k + 1);
    NFT_STEP(f, c, d, a, b, k + 2, 17, k + 2);
    NFT_STEP(f, b, c, d, a, k + 3, 22, k + 3);
  }
  for (int k = 16; k < 32; k += 4) {
    NFT_STEP(g, a, b, c, d, (5 * k + 1) % 16, 5, k);
    NFT_STEP(g, d, a, b, c, (5 * k + 6) % 16, 9, k + 1);
    NFT_STEP(g, c, d, a, b, (5 * k + 11) % 16, 14, k + 2);
    NFT_STEP(g, b, c, d, a, (5 * k + 16) % 16, 20, k + 3);
  }
  for (int k = 32; k < 48; k += 4) {
    NFT_STEP(h, a, b, c, d, (3 * k + 5) % 16, 4, k);
    NFT_STEP(h, d, a, b, c, (3 * k + 8) % 16, 11, k + 1);
    NFT_STEP(h, c, d, a, b, (3 * k + 11) % 16, 16, k + 2);
    NFT_STEP(h, b, c, d, a, (3 * k + 14) % 16, 23, k + 3);
  }
  for (int k = 48; k < 64; k += 4) {
    NFT_STEP(i, a, b, c, d, (7 * k) % 16, 6, k);
    NFT_STEP(i, d, a, b, c, (7 * k + 7) % 16, 10, k + 1);
    NFT_STEP(i, c, d, a, b, (7 * k + 14) % 16, 15, k + 2);
    NFT_STEP(i, b, c, d, a, (7 * k + 21) % 16, 21, k + 3);
  }
  state[0] = add(state[0], a);
  state[1] = add(state[1], b);
  state[2] = add(state[2], c);
  state[3] = add(state[3], d);
}

#undef NFT_STEP

NFT_AVX2 Md5Digest digestOfLane(const __m256i state[4], int lane) {
  alignas(32) std::uint32_t words[4][kLanes];
  for (int w = 0; w < 4; ++w) _mm256_store_si256(reinterpret_cast<__m256i*>(words[w]), state[w]);
  Md5Digest digest{};
  for (int w = 0; w < 4; ++w) {
    for (int byte = 0; byte < 4; ++byte) digest[w * 4 + byte] = static_cast<std::uint8_t>(words[w][lane] >> (8 * byte));
  }
  return digest;
}

// Up to eight inputs, hashed side by side until the longest is done.
[[gnu::target("avx2")]] void hashLanes(std::span<const std::string_view> inputs, Md5Digest* digests) {
  static const std::uint8_t kIdle[kBlock] = {};
  std::array<Lane, kLanes> lanes;
  std::size_t longest = 0;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    lanes[k].set(inputs[k]);
    longest = std::max(longest, lanes[k].blocks());
  }
  __m256i state[4] = {_mm256_set1_epi32(0x67452301), _mm256_set1_epi32(static_cast<int>(0xefcdab89)),
                      _mm256_set1_epi32(static_cast<int>(0x98badcfe)), _mm256_set1_epi32(0x10325476)};
  const std::uint8_t* blocks[kLanes];
  for (std::size_t index = 0; index < longest; ++index) {
    for (int lane = 0; lane < kLanes; ++lane) {
      const bool busy = static_cast<std::size_t>(lane) < inputs.size() && index < lanes[lane].blocks();
      blocks[lane] = busy ? lanes[lane].block(index) : kIdle;
    }
    compress(state, blocks);
    for (std::size_t lane = 0; lane < inputs.size(); ++lane) {
      if (index + 1 == lanes[lane].blocks()) digests[lane] = digestOfLane(state, static_cast<int>(lane));
    }
  }
}

}  // namespace

bool md5LanesAvailable() { return __builtin_cpu_supports("avx2"); }

std::expected<std::vector<Md5Digest>, std::string> md5DigestsOf(std::span<const std::string_view> inputs,
                                                                Md5LaneEngine engine) {
  std::vector<Md5Digest> digests(inputs.size());
  if (engine == Md5LaneEngine::kBest && md5LanesAvailable()) {
    for (std::size_t start = 0; start < inputs.size(); start += kLanes) {
      hashLanes(inputs.subspan(start, std::min<std::size_t>(kLanes, inputs.size() - start)), digests.data() + start);
    }
    return digests;
  }
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    auto digest = md5Digest(inputs[k]);
    if (!digest) return std::unexpected(digest.error());
    digests[k] = *digest;
  }
  return digests;
}

}  // namespace nft
