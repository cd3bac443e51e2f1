#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "crypto/md5.h"
#include "crypto/md5_lanes.h"

namespace nft {

/// Which kernel hashes, so that tests can hold each one to the others.
enum class Md5LaneEngine {
  kBest,     // what md5DigestsOf uses: AVX-512 or AVX2 lanes, whichever this x86-64 processor has, else kOpenSsl
  kAvx2,     // the lanes with AVX2 even where AVX-512 is there (else kOpenSsl)
  kOpenSsl,  // one input after another through OpenSSL's MD5
};

/// md5DigestsOf with the kernel `engine`.
std::expected<std::vector<Md5Digest>, std::string> md5DigestsWith(std::span<const std::string_view> inputs,
                                                                  Md5LaneEngine engine);

/// md5DigestsOfPadded with the kernel `engine`.
std::expected<std::vector<Md5Digest>, std::string> md5PaddedDigestsWith(std::span<const PaddedMessage> messages,
                                                                        Md5LaneEngine engine,
                                                                        const HashedBytes& hashed = {});

/// Whether kBest uses the SIMD lanes on this processor (and kAvx2 its AVX2 kernel).
bool md5LanesAvailable();

/// Whether kBest uses the AVX-512 kernel on this processor.
bool md5LanesAvx512Available();

}  // namespace nft
