#pragma once

#include <cstdint>
#include <functional>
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

/// A message of `bytes` and then `zeros` zero bytes: a slice of a file,
/// say, counted as padded to its full size. The zeros are never stored.
struct PaddedMessage {
  std::string_view bytes{};
  std::uint64_t zeros = 0;
  /// Hashed in the lane of the message before it, as soon as that one
  /// ends, rather than in whichever lane comes free: the slices of a file
  /// so put one after another keep in step with the lane that hashes the
  /// whole file, so that each byte comes from memory once for both.
  bool afterPrevious = false;
};

/// Told of the bytes of message `message` (its place in the list) once they
/// have been hashed: each message's in order, a megabyte or so at a time, so
/// that what has been read can be used again or let go of while the rest is
/// hashed.
using HashedBytes = std::function<void(std::size_t message, std::string_view bytes)>;

/// The MD5 digests of `messages`, in their order. With AVX2, sixteen are
/// hashed side by side (one vector of sixteen lanes with AVX-512, two of
/// eight with AVX2), and a lane whose message ends takes the next one that
/// does not follow another, so that long messages and short ones share the
/// lanes without leaving any idle; the longest should come first. Elsewhere OpenSSL's MD5 takes one after
/// another. Fails only when OpenSSL's MD5 does.
std::expected<std::vector<Md5Digest>, std::string> md5DigestsOfPadded(std::span<const PaddedMessage> messages,
                                                                      const HashedBytes& hashed = {});

}  // namespace nft
