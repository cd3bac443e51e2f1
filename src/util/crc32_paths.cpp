/*
 * Builds, on first use, the list of CRC-32 register updaters this processor can run: portable
 * slice-by-8 first, then each accelerated kernel whose runtime check passes.
 */
#include "util/crc32_paths.h"

#include "util/crc32_kernels.h"

namespace nft {

namespace {

std::vector<NamedCrc32> findPaths() {
  std::vector<NamedCrc32> paths{{.name = "slice-by-8", .update = crc32SliceBy8}};
#if defined(__x86_64__)
  // The 512-bit check also requires pclmul, so it is pushed after it and ends up last.
  if (crc32ClmulSupported()) paths.push_back({.name = "pclmul", .update = crc32Clmul});
  if (crc32Clmul512Supported()) paths.push_back({.name = "vpclmul-avx512", .update = crc32Clmul512});
#endif
#if defined(__aarch64__)
  if (crc32Armv8Supported()) paths.push_back({.name = "armv8-crc", .update = crc32Armv8});
#endif
  return paths;
}

}  // namespace

const std::vector<NamedCrc32>& availableCrc32Paths() {
  // A function-local static, so the processor is probed once and initialisation is thread-safe.
  static const std::vector<NamedCrc32> paths = findPaths();
  return paths;
}

}  // namespace nft
