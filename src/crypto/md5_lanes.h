#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "crypto/md5.h"

namespace nft {

/// The MD5 digests of independent inputs, in their order. With AVX2 (x86-64) the
/// inputs are hashed together, up to eight at a time, one per 32-bit lane
/// of a vector register: MD5 is a chain of dependent steps within one
/// input, so a single stream leaves most of the core idle, while eight
/// streams side by side fill it. Fails only when OpenSSL's MD5 does.
/// With AVX-512 the rotate and the round functions are one instruction
/// each; elsewhere OpenSSL's MD5 takes one input after another.
std::expected<std::vector<Md5Digest>, std::string> md5DigestsOf(std::span<const std::string_view> inputs);

}  // namespace nft
