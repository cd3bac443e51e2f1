#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "repair/par2_packets.h"

namespace nft::par2 {

/// How much of each packet a scan proves.
struct ScanOptions {
  /// Recovery slices are the bulk of a set and are needed only when
  /// something is rebuilt: with this, their packets are taken on the word of
  /// their header (a length within the bytes) and left unverified, to be
  /// proved with verifyPacket before their data is used.
  bool deferRecoveryData = false;
};

/// What a scan of PAR2 bytes found.
struct ScanResult {
  /// The packets whose header and body were sound, in the order they lay.
  std::vector<Packet> packets;
  /// The places where a magic began something that was no sound packet.
  std::size_t rejected = 0;
};

/// Every sound packet in `bytes`. A packet is sound when its magic, its
/// length (at least a header, a multiple of 4, within the bytes left) and
/// its MD5 hold, and its body reads as its type says. After a header that
/// does not hold, the scan searches on for the next magic from the byte
/// after, as the format asks, so a damaged packet costs only itself; a
/// packet whose MD5 holds but whose body does not read is passed over
/// whole. Recovery slice data points into `bytes`, which must outlive the
/// result. An error only when memory runs out or no digest can be made.
std::expected<ScanResult, std::string> scanPackets(std::span<const std::uint8_t> bytes,
                                                  const ScanOptions& options = {});

/// True when the MD5 of `packet`, found in `bytes` by a scan, holds.
std::expected<bool, std::string> verifyPacket(std::span<const std::uint8_t> bytes, const Packet& packet);

}  // namespace nft::par2
