#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "repair/par2_packets.h"

namespace nft::par2 {

/// Why a body was not read: malformed, or no memory to hold it.
struct BodyFailure {
  std::string reason;
  bool outOfMemory = false;
};

/// The typed body of a packet of `type` whose header was verified, or why
/// the body is malformed: every count is bounded by the bytes there are
/// before anything is allocated for it.
std::expected<Body, BodyFailure> parseBody(const PacketType& type, std::span<const std::uint8_t> body);

}  // namespace nft::par2
