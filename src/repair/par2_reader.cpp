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

// The length of the packet at `offset` when its header holds; nothing when
// not; an error when no digest could be made.
std::expected<std::optional<std::size_t>, std::string> verifiedLength(std::span<const std::uint8_t> bytes,
                                                                      std::size_t offset) {
  const std::size_t left = bytes.size() - offset;
  if (left < kHeaderSize) return std::nullopt;
  const std::uint64_t length = readLittleEndian(bytes.data() + offset + 8, 8);
  if (length < kHeaderSize || length % 4 != 0 || length > left) return std::nullopt;
  auto digest = md5Digest(asText(bytes.subspan(offset + kHashedFrom, length - kHashedFrom)));
  if (!digest) return std::unexpected(digest.error());
  if (std::memcmp(digest->data(), bytes.data() + offset + 16, 16) != 0) return std::nullopt;
  return static_cast<std::size_t>(length);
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

std::expected<ScanResult, std::string> scan(std::span<const std::uint8_t> bytes) {
  ScanResult result;
  std::size_t offset = nextMagic(bytes, 0);
  while (offset < bytes.size()) {
    const auto verified = verifiedLength(bytes, offset);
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
      result.packets.push_back(std::move(*packet));
    } else {
      ++result.rejected;
    }
    // The MD5 vouches for the length, so the search goes on past the packet
    // even when its body is malformed: its bytes are the writer's, not damage.
    offset = nextMagic(bytes, offset + *length);
  }
  return result;
}

}  // namespace

std::expected<ScanResult, std::string> scanPackets(std::span<const std::uint8_t> bytes) {
  try {
    return scan(bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory for the list of PAR2 packets");
  }
}

}  // namespace nft::par2
