// The SIMD lanes of MD5 against OpenSSL: the input is cut into up to nine
// pieces of lengths chosen by its first bytes, hashed together, and every
// digest must equal OpenSSL's digest of the same piece.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "crypto/md5.h"
#include "crypto/md5_lanes.h"
#include "crypto/md5_lanes_for_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = 1 + data[0] % 9;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t length = k < bytes.size() ? static_cast<std::uint8_t>(bytes[k]) * 3 : 0;
    pieces.push_back(bytes.substr(std::min(at, bytes.size()), length));
    at += length / 2;  // pieces overlap, so that lanes share bytes at different offsets
  }
  for (const auto engine : {nft::Md5LaneEngine::kBest, nft::Md5LaneEngine::kAvx2}) {
    const auto digests = nft::md5DigestsWith(pieces, engine);
    if (!digests) std::abort();
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if ((*digests)[k] != *nft::md5Digest(pieces[k])) std::abort();
    }
  }
  return 0;
}
