// Times each way of computing the CRC-32 this processor has over one
// buffer (64 MiB unless told otherwise), in GB/s, the best of a few passes,
// next to zlib's crc32 and the time Crc32::addZeros takes for as many zeros.
//
//   build/release/bench/crc32_bench [MiB, default 64]

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "util/crc32.h"
#include "util/crc32_paths.h"

namespace {

constexpr int kPasses = 7;

// The best time of kPasses, so that one disturbed pass does not count.
double bestSeconds(const std::function<std::uint32_t()>& run, std::uint32_t& result) {
  double best = 1e30;
  for (int pass = 0; pass < kPasses; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

void report(const char* name, std::size_t size, const std::function<std::uint32_t()>& run) {
  std::uint32_t crc = 0;
  const double seconds = bestSeconds(run, crc);
  std::printf("%-16s %8.2f GB/s  %8.3f ms  crc %08x\n", name, static_cast<double>(size) / seconds / 1e9,
              seconds * 1e3, crc);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  std::vector<std::uint8_t> buffer(mebibytes << 20);
  std::mt19937_64 random(64);
  for (std::uint8_t& byte : buffer) byte = static_cast<std::uint8_t>(random());
  std::printf("CRC-32 over %zu MiB of random bytes, best of %d passes\n", mebibytes, kPasses);

  for (const nft::NamedCrc32& path : nft::availableCrc32Paths()) {
    report(std::string(path.name).c_str(), buffer.size(), [&] { return ~path.update(0xFFFFFFFFu, buffer); });
  }
  report("zlib", buffer.size(), [&] {
    return static_cast<std::uint32_t>(::crc32(0, buffer.data(), static_cast<uInt>(buffer.size())));
  });
  // The first path once more, so that a difference the order of the runs makes shows.
  const nft::NamedCrc32& first = nft::availableCrc32Paths().front();
  report(std::string(first.name).c_str(), buffer.size(), [&] { return ~first.update(0xFFFFFFFFu, buffer); });

  std::uint32_t crc = 0;
  const double seconds = bestSeconds(
      [&] {
        nft::Crc32 zeros;
        zeros.addZeros(buffer.size());
        return zeros.value();
      },
      crc);
  std::printf("addZeros(%zu) %.3f us  crc %08x\n", buffer.size(), seconds * 1e6, crc);
  return 0;
}
