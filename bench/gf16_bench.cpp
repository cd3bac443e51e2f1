// The speed of every GF(2^16) region kernel this machine runs, in MB/s of
// source bytes multiplied and added: one source into one destination, and
// 16 sources into one destination through the many-source form and through
// the single form called once per source. Regions of 64 KiB stay in cache
// (16 of them are 1 MiB); regions of 64 MiB do not, destination included.
//
//   build/release/bench/gf16_bench [seconds per figure, default 0.5]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "repair/gf16_region.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSources = 16;

struct Regions {
  std::vector<std::uint8_t> dst;
  std::vector<std::vector<std::uint8_t>> sources;
  std::vector<const std::uint8_t*> srcs;
  std::vector<std::uint16_t> factors;
};

// `count` regions of `length` random bytes, random nonzero factors, and a
// destination as long as one region.
Regions makeRegions(std::size_t length, std::size_t count, std::mt19937_64& random) {
  std::uniform_int_distribution<unsigned> factor(1, 0xFFFF);
  Regions regions;
  for (std::size_t k = 0; k < count; ++k) {
    regions.sources.emplace_back(length);
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
      const std::uint64_t bits = random();
      std::memcpy(regions.sources.back().data() + at, &bits, 8);
    }
    regions.srcs.push_back(regions.sources.back().data());
    regions.factors.push_back(static_cast<std::uint16_t>(factor(random)));
  }
  regions.dst.assign(length, 0x5A);
  return regions;
}

// Runs `pass` (which works through `bytes` source bytes) until `seconds`
// have gone by, at least twice; MB/s over all but the first, which warms up.
template <class Pass>
double megabytesPerSecond(std::size_t bytes, double seconds, Pass pass) {
  pass();
  std::size_t passes = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  do {
    pass();
    ++passes;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds || passes < 2);
  return static_cast<double>(bytes) * static_cast<double>(passes) / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  std::mt19937_64 random(16);
  std::printf("%-10s %-16s %14s %14s\n", "kernel", "sources", "64 KiB: MB/s", "64 MiB: MB/s");
  const std::size_t sizes[] = {std::size_t{64} << 10, std::size_t{64} << 20};
  Regions one[2] = {makeRegions(sizes[0], 1, random), makeRegions(sizes[1], 1, random)};
  Regions many[2] = {makeRegions(sizes[0], kSources, random), makeRegions(sizes[1], kSources, random)};
  for (const nft::gf16::RegionKernel& kernel : nft::gf16::availableKernels()) {
    double single[2], summed[2], looped[2];
    for (int s = 0; s < 2; ++s) {
      Regions& r = one[s];
      single[s] = megabytesPerSecond(sizes[s], seconds, [&] {
        kernel.single(r.dst.data(), r.srcs[0], r.factors[0], r.dst.size());
      });
      Regions& m = many[s];
      summed[s] = megabytesPerSecond(kSources * sizes[s], seconds, [&] {
        kernel.many(m.dst.data(), m.srcs.data(), m.factors.data(), kSources, m.dst.size());
      });
      // The same sum made one source at a time, for comparison.
      looped[s] = megabytesPerSecond(kSources * sizes[s], seconds, [&] {
        for (std::size_t k = 0; k < kSources; ++k) kernel.single(m.dst.data(), m.srcs[k], m.factors[k], m.dst.size());
      });
    }
    std::printf("%-10s %-16s %14.0f %14.0f\n", kernel.name, "1", single[0], single[1]);
    std::printf("%-10s %-16s %14.0f %14.0f\n", kernel.name, "16 (many)", summed[0], summed[1]);
    std::printf("%-10s %-16s %14.0f %14.0f\n", kernel.name, "16 (one by one)", looped[0], looped[1]);
  }
  return 0;
}
