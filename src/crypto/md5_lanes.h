#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "crypto/md5.h"

namespace nft {

/// How md5DigestsOf hashes.
enum class Md5LaneEngine {
  kBest,     // the SIMD lanes with AVX-512 or AVX2, whichever this x86-64 processor has, else kOpenSsl
  kAvx2,     // the lanes with AVX2 even where AVX-512 is there (else kOpenSsl), for tests
  kOpenSsl,  // one input after another through OpenSSL's MD5
};

/// The MD5 digests of independent inputs, in their order. With AVX2 (x86-64) the
/// inputs are hashed together, up to eight at a time, one per 32-bit lane
/// of a vector register: MD5 is a chain of dependent steps within one
/// input, so a single stream leaves most of the core idle, while eight
/// streams side by side fill it. Fails only when OpenSSL's MD5 does.
std::expected<std::vector<Md5Digest>, std::string> md5DigestsOf(std::span<const std::string_view> inputs,
                                                                Md5LaneEngine engine = Md5LaneEngine::kBest);

/// Whether kBest uses the SIMD lanes on this processor (and kAvx2 its AVX2 kernel).
bool md5LanesAvailable();

/// Whether kBest uses the AVX-512 kernel on this processor.
bool md5LanesAvx512Available();

}  // namespace nft
