#include "util/crc32_kernels.h"

#if defined(__aarch64__)

#include <arm_acle.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>

#include <cstring>

// ARMv8's CRC32B/W/X instructions compute this very polynomial, without the
// complements at either end, so they advance the register as it is.

namespace nft {

bool crc32Armv8Supported() { return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0; }

__attribute__((target("+crc"))) std::uint32_t crc32Armv8(std::uint32_t state, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 32; left -= 32, at += 32) {
    std::uint64_t words[4];
    std::memcpy(words, at, sizeof(words));
    state = __crc32d(state, words[0]);
    state = __crc32d(state, words[1]);
    state = __crc32d(state, words[2]);
    state = __crc32d(state, words[3]);
  }
  for (; left >= 8; left -= 8, at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof(word));
    state = __crc32d(state, word);
  }
  for (; left > 0; --left, ++at) state = __crc32b(state, *at);
  return state;
}

}  // namespace nft

#endif
