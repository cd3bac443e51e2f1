#include "crypto/md5_lanes.h"

#include <algorithm>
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

#include "crypto/md5_lanes_zmm.inc"

bool hasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"); }

// The messages of md5DigestsOfPadded, sixteen lanes at a time. Each lane
// runs through its message in runs of blocks that lie evenly apart: the
// whole blocks of its bytes straight from the data, the whole blocks of
// zeros as one zero block read again and again, and every other block (where
// bytes end, and the MD5 padding) put together in a buffer of its own.
constexpr int kStreamLanes = 2 * kLanes;
constexpr std::uint32_t kInitial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
alignas(64) constexpr std::uint8_t kZeroBlock[kBlock] = {};
// The bytes hashed are reported this many at a time (and at the end), and
// a run takes at most as many blocks: few reports, since each may cost a
// call to the system, in a window that stays small.
constexpr std::size_t kReportBytes = 2 << 20;
constexpr std::size_t kReportBlocks = kReportBytes / kBlock;
// Reports end on such a boundary of the address, so that no page is split
// between two of them.
constexpr std::uintptr_t kReportAlign = 64 * 1024;

struct StreamLane {
  std::size_t message = 0;
  std::size_t follower = SIZE_MAX;  // the message this lane takes next, if one follows its last
  const PaddedMessage* input = nullptr;  // null when idle
  std::uint64_t block = 0;
  std::uint64_t blocks = 0;
  std::size_t reported = 0;  // bytes of the message told of
  alignas(64) std::uint8_t assembled[kBlock] = {};

  void start(std::size_t index, const PaddedMessage& padded) {
    message = index;
    input = &padded;
    block = 0;
    blocks = (length() + 8) / kBlock + 1;
    reported = 0;
  }
  std::uint64_t length() const { return input->bytes.size() + input->zeros; }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(input->bytes.data()); }

  // The run from the current block: where it starts, the step, how many blocks.
  std::uint64_t run(const std::uint8_t*& start, std::size_t& stride) {
    const std::uint64_t bytes = input->bytes.size();
    if ((block + 1) * kBlock <= bytes) {
      start = data() + block * kBlock;
      stride = kBlock;
      return bytes / kBlock - block;
    }
    stride = 0;
    if (block * kBlock >= bytes && (block + 1) * kBlock <= length()) {
      start = kZeroBlock;
      return length() / kBlock - block;
    }
    assemble();
    start = assembled;
    return 1;
  }

  void assemble() {
    const std::uint64_t bytes = input->bytes.size();
    const std::uint64_t from = block * kBlock;
    std::memset(assembled, 0, kBlock);
    if (from < bytes) std::memcpy(assembled, data() + from, static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, bytes - from)));
    if (length() >= from && length() < from + kBlock) assembled[length() - from] = 0x80;
    if (block + 1 == blocks) {
      const std::uint64_t bits = length() * 8;  // modulo 2^64, as MD5 says
      for (int i = 0; i < 8; ++i) assembled[kBlock - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
  }

  // Tells `hashed` of the bytes hashed since the last report, once there
  // are enough of them or they are all.
  void report(const HashedBytes& hashed) {
    if (!hashed) return;
    const std::size_t bytes = input->bytes.size();
    std::size_t done = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, block * kBlock));
    if (done < bytes) {
      const auto end = reinterpret_cast<std::uintptr_t>(data()) + done;
      done -= static_cast<std::size_t>(end % kReportAlign);
      if (done <= reported || done - reported < kReportBytes) return;
    }
    if (done > reported) hashed(message, input->bytes.substr(reported, done - reported));
    reported = std::max(reported, done);
  }
};

using CompressRuns = void (*)(std::uint32_t (*)[2 * kLanes], const std::uint8_t* const*, const std::size_t*,
                              std::size_t);

void hashPadded(std::span<const PaddedMessage> messages, Md5Digest* digests, const HashedBytes& hashed,
                CompressRuns compressRuns) {
  alignas(64) std::uint32_t words[4][kStreamLanes] = {};
  std::vector<StreamLane> lanes(kStreamLanes);
  std::size_t next = 0;  // the first message not yet begun that follows none
  const auto startable = [&](std::size_t index) { return index < messages.size(); };
  const std::uint8_t* starts[kStreamLanes];
  std::size_t strides[kStreamLanes];
  while (true) {
    bool busy = false;
    std::uint64_t steps = kReportBlocks;
    for (int k = 0; k < kStreamLanes; ++k) {
      StreamLane& lane = lanes[static_cast<std::size_t>(k)];
      if (lane.input == nullptr && startable(lane.follower)) {
        lane.start(lane.follower, messages[lane.follower]);
      } else if (lane.input == nullptr && startable(next)) {
        lane.start(next, messages[next]);
        for (++next; next < messages.size() && messages[next].afterPrevious;) ++next;
      }
      if (lane.input != nullptr && lane.block == 0) {
        for (int w = 0; w < 4; ++w) words[w][k] = kInitial[w];
      }
      if (lane.input == nullptr) {
        starts[k] = kZeroBlock;
        strides[k] = 0;
        continue;
      }
      busy = true;
      steps = std::min(steps, lane.run(starts[k], strides[k]));
    }
    if (!busy) return;
    compressRuns(words, starts, strides, static_cast<std::size_t>(steps));
    for (int k = 0; k < kStreamLanes; ++k) {
      StreamLane& lane = lanes[static_cast<std::size_t>(k)];
      if (lane.input == nullptr) continue;
      lane.block += steps;
      lane.report(hashed);
      if (lane.block < lane.blocks) continue;
      Md5Digest& digest = digests[lane.message];
      for (int w = 0; w < 4; ++w) {
        for (int byte = 0; byte < 4; ++byte) {
          digest[w * 4 + byte] = static_cast<std::uint8_t>(words[w][k] >> (8 * byte));
        }
      }
      lane.input = nullptr;
      lane.follower = lane.message + 1 < messages.size() && messages[lane.message + 1].afterPrevious
                          ? lane.message + 1
                          : messages.size();
    }
  }
}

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

namespace {

// One message after another through OpenSSL, its zeros fed from a block of them.
std::expected<void, std::string> paddedDigestByOpenSsl(std::size_t index, const PaddedMessage& message,
                                                       Md5Digest& digest, const HashedBytes& hashed) {
  static constexpr char kZeros[64 * 1024] = {};
  auto hasher = Md5Hasher::create();
  if (!hasher) return std::unexpected(hasher.error());
  for (std::size_t at = 0; at < message.bytes.size(); at += 1 << 20) {
    const auto piece = message.bytes.substr(at, 1 << 20);
    if (auto fed = hasher->update(piece); !fed) return fed;
    if (hashed) hashed(index, piece);
  }
  for (std::uint64_t left = message.zeros; left > 0;) {
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof kZeros));
    if (auto fed = hasher->update({kZeros, run}); !fed) return fed;
    left -= run;
  }
  auto done = hasher->finish();
  if (!done) return std::unexpected(done.error());
  digest = *done;
  return {};
}

}  // namespace

std::expected<std::vector<Md5Digest>, std::string> md5DigestsOfPadded(std::span<const PaddedMessage> messages,
                                                                      const HashedBytes& hashed) {
  return md5PaddedDigestsWith(messages, Md5LaneEngine::kBest, hashed);
}

std::expected<std::vector<Md5Digest>, std::string> md5PaddedDigestsWith(std::span<const PaddedMessage> messages,
                                                                        Md5LaneEngine engine,
                                                                        const HashedBytes& hashed) {
  std::vector<Md5Digest> digests(messages.size());
#if NFT_MD5_LANES_X86
  if (engine != Md5LaneEngine::kOpenSsl && md5LanesAvailable()) {
    const bool avx512 = engine != Md5LaneEngine::kAvx2 && hasAvx512();
    hashPadded(messages, digests.data(), hashed, avx512 ? &zmm::compressRuns : &avx2::compressRuns);
    return digests;
  }
#else
  (void)engine;
#endif
  for (std::size_t k = 0; k < messages.size(); ++k) {
    if (auto done = paddedDigestByOpenSsl(k, messages[k], digests[k], hashed); !done) return std::unexpected(done.error());
  }
  return digests;
}

}  // namespace nft
