#include "crypto/md5_lanes.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "crypto/md5_lanes_for_testing.h"

// The vector kernels are x86-64 code; elsewhere every engine is OpenSSL's MD5.
#if defined(__x86_64__)
#define NFT_MD5_LANES_X86 1
#include <immintrin.h>
#else
#define NFT_MD5_LANES_X86 0
#endif

#include "crypto/md5_constants.h"

// MD5 (RFC 1321) over up to eight inputs at once with AVX-512 or AVX2.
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

#if NFT_MD5_LANES_X86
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

constexpr const auto& kSines = kMd5Sines;

// The kernel, once for AVX2 and once for AVX-512 (on 256-bit registers:
// the same eight lanes, with a rotate and the round functions one
// instruction each, which shortens every step's chain of dependencies).
#define NFT_LANES_NS avx2
#define NFT_LANES_TARGET "avx2"
#define NFT_LANES_AVX512 0
#include "crypto/md5_lanes_kernel.inc"
#undef NFT_LANES_NS
#undef NFT_LANES_TARGET
#undef NFT_LANES_AVX512

#define NFT_LANES_NS avx512
#define NFT_LANES_TARGET "avx2,avx512f,avx512vl"
#define NFT_LANES_AVX512 1
#include "crypto/md5_lanes_kernel.inc"
#undef NFT_LANES_NS
#undef NFT_LANES_TARGET
#undef NFT_LANES_AVX512

bool hasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"); }

}  // namespace

bool md5LanesAvailable() { return __builtin_cpu_supports("avx2"); }
bool md5LanesAvx512Available() { return md5LanesAvailable() && hasAvx512(); }
#else
bool md5LanesAvailable() { return false; }
bool md5LanesAvx512Available() { return false; }
#endif

std::expected<std::vector<Md5Digest>, std::string> md5DigestsOf(std::span<const std::string_view> inputs) {
  return md5DigestsWith(inputs, Md5LaneEngine::kBest);
}

std::expected<std::vector<Md5Digest>, std::string> md5DigestsWith(std::span<const std::string_view> inputs,
                                                                  Md5LaneEngine engine) {
  std::vector<Md5Digest> digests(inputs.size());
#if NFT_MD5_LANES_X86
  if (engine != Md5LaneEngine::kOpenSsl && md5LanesAvailable()) {
    for (std::size_t start = 0; start < inputs.size(); start += kLanes) {
      const auto group = inputs.subspan(start, std::min<std::size_t>(kLanes, inputs.size() - start));
      if (engine != Md5LaneEngine::kAvx2 && hasAvx512()) {
        avx512::hashLanes(group, digests.data() + start);
      } else {
        avx2::hashLanes(group, digests.data() + start);
      }
    }
    return digests;
  }
#else
  (void)engine;
#endif
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    auto digest = md5Digest(inputs[k]);
    if (!digest) return std::unexpected(digest.error());
    digests[k] = *digest;
  }
  return digests;
}

}  // namespace nft
