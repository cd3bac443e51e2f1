#include "repair/par2_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "repair/little_endian.h"
#include "repair/par2_body.h"

namespace nft::par2 {
namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Where the next magic begins at or after `from`; the size when none does.
std::size_t nextMagic(std::span<const std::uint8_t> bytes, std::size_t from) {
  const std::string_view magic(reinterpret_cast<const char*>(kMagic.data()), kMagic.size());
  const std::size_t found = asText(bytes).find(magic, from);
  return found == std::string_view::npos ? bytes.size() : found;
}

// The length the header at `offset` claims, when it is one a packet can have there.
std::optional<std::size_t> claimedLength(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const std::size_t left = bytes.size() - offset;
  if (left < kHeaderSize) return std::nullopt;
  const std::uint64_t length = readLittleEndian(bytes.data() + offset + 8, 8);
  if (length < kHeaderSize || length % 4 != 0 || length > left) return std::nullopt;
  return static_cast<std::size_t>(length);
}

std::expected<bool, std::string> digestHolds(std::span<const std::uint8_t> bytes, std::size_t offset,
                                             std::size_t length) {
  auto digest = md5Digest(asText(bytes.subspan(offset + kHashedFrom, length - kHashedFrom)));
  if (!digest) return std::unexpected(digest.error());
  return std::memcmp(digest->data(), bytes.data() + offset + 16, 16) == 0;
}

bool isRecoverySlice(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::memcmp(bytes.data() + offset + 48, kRecoverySliceType.data(), kRecoverySliceType.size()) == 0;
}

// The length of the packet at `offset` when its header holds (or, for
// deferred recovery data, looks sound); nothing when not; an error when no
// digest could be made. `deferred` says which of the two it was.
std::expected<std::optional<std::size_t>, std::string> soundLength(std::span<const std::uint8_t> bytes,
                                                                   std::size_t offset, const ScanOptions& options,
                                                                   bool& deferred) {
  const auto length = claimedLength(bytes, offset);
  if (!length) return std::nullopt;
  deferred = options.deferRecoveryData && isRecoverySlice(bytes, offset);
  if (deferred) return length;
  auto holds = digestHolds(bytes, offset, *length);
  if (!holds) return std::unexpected(holds.error());
  if (!*holds) return std::nullopt;
  return length;
}

// The packet at `offset` of `length` verified bytes, or why not.
std::expected<Packet, BodyFailure> packetAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
  Packet packet;
  std::memcpy(packet.setId.data(), bytes.data() + offset + 32, 16);
  PacketType type;
  std::memcpy(type.data(), bytes.data() + offset + 48, 16);
  auto body = parseBody(type, bytes.subspan(offset + kHeaderSize, length - kHeaderSize));
  if (!body) return std::unexpected(std::move(body.error()));
  packet.offset = offset;
  packet.length = length;
  packet.body = std::move(*body);
  return packet;
}

std::expected<ScanResult, std::string> scan(std::span<const std::uint8_t> bytes, const ScanOptions& options) {
  ScanResult result;
  std::size_t offset = nextMagic(bytes, 0);
  while (offset < bytes.size()) {
    bool deferred = false;
    const auto verified = soundLength(bytes, offset, options, deferred);
    if (!verified) return std::unexpected(verified.error());
    const std::optional<std::size_t> length = *verified;
    if (!length) {
      ++result.rejected;
      offset = nextMagic(bytes, offset + 1);
      continue;
    }
    auto packet = packetAt(bytes, offset, *length);
    if (!packet && packet.error().outOfMemory) return std::unexpected(packet.error().reason);
    if (packet) {
      packet->verified = !deferred;
      result.packets.push_back(std::move(*packet));
    } else {
      ++result.rejected;
    }
    // The MD5 vouches for the length (for deferred recovery data, the proof
    // that comes before its use does), so the search goes on past the packet
    // even when its body is malformed: its bytes are the writer's, not damage.
    offset = nextMagic(bytes, offset + *length);
  }
  return result;
}

}  // namespace

std::expected<ScanResult, std::string> scanPackets(std::span<const std::uint8_t> bytes, const ScanOptions& options) {
  try {
    return scan(bytes, options);
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory for the list of PAR2 packets");
  }
}

std::expected<bool, std::string> verifyPacket(std::span<const std::uint8_t> bytes, const Packet& packet) {
  if (packet.offset > bytes.size() || packet.length > bytes.size() - packet.offset || packet.length < kHeaderSize) {
    return false;
  }
  return digestHolds(bytes, packet.offset, packet.length);
}

}  // namespace nft::par2
