#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/md5.h"
#include "util/byte_buffer.h"

namespace nft::par2 {

/// A file ID or a recovery set ID: 16 bytes, each an MD5 digest.
using Id = std::array<std::uint8_t, 16>;
/// The 16 bytes naming a packet's type.
using PacketType = std::array<std::uint8_t, 16>;

/// Every packet starts with these 8 bytes: "PAR2\0PKT".
inline constexpr std::array<std::uint8_t, 8> kMagic = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};
/// The header: magic, length (8 bytes), packet MD5, recovery set ID, type.
inline constexpr std::size_t kHeaderSize = 64;
/// Where the bytes the packet MD5 covers begin: the recovery set ID.
inline constexpr std::size_t kHashedFrom = 32;
/// The File Description's MD5 covers this much of the file's beginning.
inline constexpr std::size_t kFirstBytesHashed = 16 * 1024;

/// A type from its 16 characters, the zeros of the padding included.
consteval PacketType packetType(const char (&text)[17]) {
  PacketType type{};
  for (std::size_t i = 0; i < type.size(); ++i) type[i] = static_cast<std::uint8_t>(text[i]);
  return type;
}
inline constexpr PacketType kMainType = packetType("PAR 2.0\0Main\0\0\0\0");
inline constexpr PacketType kFileDescriptionType = packetType("PAR 2.0\0FileDesc");
inline constexpr PacketType kSliceChecksumsType = packetType("PAR 2.0\0IFSC\0\0\0\0");
inline constexpr PacketType kRecoverySliceType = packetType("PAR 2.0\0RecvSlic");
inline constexpr PacketType kCreatorType = packetType("PAR 2.0\0Creator\0");

/// The Main packet: the slice size and the files of the set. The recovery
/// set's files come in the order the format prescribes, which is the order
/// of their input slices.
struct Main {
  std::uint64_t sliceSize = 0;
  std::vector<Id> recoveryFileIds;
  std::vector<Id> nonRecoveryFileIds;
};

/// A File Description packet. The name is data from the packet, never to
/// be trusted as a path; its padding zeros are not part of it.
struct FileDescription {
  Id fileId{};
  Md5Digest fullMd5{};
  Md5Digest first16KiBMd5{};
  std::uint64_t length = 0;
  std::string name;
};

/// The checksums of one input slice, zero-padded to the slice size.
struct SliceChecksum {
  Md5Digest md5{};
  std::uint32_t crc32 = 0;
};

/// An Input File Slice Checksum packet: one file's slices in order.
struct SliceChecksums {
  Id fileId{};
  std::vector<SliceChecksum> slices;
};

/// A Recovery Slice packet. Its data is a view into the bytes that were
/// read, not a copy: a slice can be large.
struct RecoverySlice {
  std::uint32_t exponent = 0;
  std::span<const std::uint8_t> data;
};

/// A Creator packet: the text naming the program that wrote the set.
struct Creator {
  std::string text;
};

/// A packet of a type this program does not read, which the format says
/// to pass over.
struct UnknownPacket {
  PacketType type{};
};

using Body = std::variant<Main, FileDescription, SliceChecksums, RecoverySlice, Creator, UnknownPacket>;

/// A packet whose header was verified, and where it lay in the bytes read.
struct Packet {
  Id setId{};
  std::size_t offset = 0;
  std::size_t length = 0;
  Body body;
  /// False for a recovery slice a scan left to be proved (ScanOptions).
  bool verified = true;
};

/// Whether `a` comes before `b` in a Main packet's list, which is also the
/// order of the input slices: as 16-byte little-endian integers.
bool fileIdPrecedes(const Id& a, const Id& b);

/// The file ID: the MD5 of the MD5 of the first 16 KiB, the length (8 bytes
/// little-endian) and the name, without padding.
std::expected<Id, std::string> fileId(const Md5Digest& first16KiBMd5, std::uint64_t length, std::string_view name);

/// The recovery set ID: the MD5 of the Main packet's body.
std::expected<Id, std::string> recoverySetId(std::span<const std::uint8_t> mainBody);

/// The bodies of the packets, each a multiple of 4 bytes long.
std::expected<ByteBuffer, std::string> mainBody(const Main& main);
std::expected<ByteBuffer, std::string> fileDescriptionBody(const FileDescription& description);
std::expected<ByteBuffer, std::string> sliceChecksumsBody(const SliceChecksums& checksums);
std::expected<ByteBuffer, std::string> recoverySliceBody(std::uint32_t exponent, std::span<const std::uint8_t> data);
std::expected<ByteBuffer, std::string> creatorBody(std::string_view text);

/// A whole packet: the header over `body`, which is a multiple of 4 long.
std::expected<ByteBuffer, std::string> framePacket(const Id& setId, const PacketType& type,
                                                   std::span<const std::uint8_t> body);

}  // namespace nft::par2
