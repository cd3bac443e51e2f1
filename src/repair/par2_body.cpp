/*
 * Turns the body bytes of a PAR2 packet into the typed struct its packet type names, reading every
 * integer little-endian. Each reader checks that the length fits its layout before it reads or
 * allocates anything, and answers a malformed body with a message. Types it does not know come
 * back as UnknownPacket rather than as a failure. parseBody wraps the dispatch so that running out
 * of memory becomes a failure of its own kind.
 */
#include "repair/par2_body.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "repair/little_endian.h"

namespace nft::par2 {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> copied(const std::uint8_t* at) {
  std::array<std::uint8_t, N> bytes;
  std::memcpy(bytes.data(), at, N);
  return bytes;
}

// Text without the zeros that pad it to a multiple of 4 (a name or a
// Creator's text ends where they begin).
std::string unpadded(std::span<const std::uint8_t> bytes) {
  // With no zero in the bytes, the whole span is the text.
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(end - bytes.begin())};
}

std::vector<Id> ids(const std::uint8_t* at, std::size_t count) {
  std::vector<Id> list(count);
  for (std::size_t i = 0; i < count; ++i) list[i] = copied<16>(at + 16 * i);
  return list;
}

std::expected<Body, std::string> mainPacket(std::span<const std::uint8_t> body) {
  // The layout is 8 bytes of slice size, 4 bytes of recovery-file count, then 16-byte ids. A
  // 44-byte body lists (44 - 12) / 16 = 2 ids.
  if (body.size() < 12 || (body.size() - 12) % 16 != 0) return std::unexpected("a Main packet of a broken length");
  const std::uint64_t sliceSize = readLittleEndian(body.data(), 8);
  const std::uint64_t recoveryCount = readLittleEndian(body.data() + 8, 4);
  const std::size_t listed = (body.size() - 12) / 16;
  if (sliceSize == 0 || sliceSize % 4 != 0) return std::unexpected("a Main packet with a slice size not a multiple of 4");
  // The first recoveryCount ids are the recovery files and the rest are not. With 2 listed and a
  // count of 1, each list gets one id.
  if (recoveryCount > listed) return std::unexpected("a Main packet counting more files than it lists");
  Main parsed{.sliceSize = sliceSize, .recoveryFileIds = ids(body.data() + 12, recoveryCount),
              .nonRecoveryFileIds = ids(body.data() + 12 + 16 * recoveryCount, listed - recoveryCount)};
  return parsed;
}

std::expected<Body, std::string> fileDescription(std::span<const std::uint8_t> body) {
  // The fixed part is the file id, the full MD5, the first-16KiB MD5 (16 bytes each) and an 8-byte
  // length, 56 bytes in all. The name follows it.
  if (body.size() < 56) return std::unexpected("a File Description packet too short");
  const std::uint8_t* at = body.data();
  FileDescription parsed{.fileId = copied<16>(at), .fullMd5 = copied<16>(at + 16),
                         .first16KiBMd5 = copied<16>(at + 32), .length = readLittleEndian(at + 48, 8),
                         .name = unpadded(body.subspan(56))};
  return parsed;
}

std::expected<Body, std::string> sliceChecksums(std::span<const std::uint8_t> body) {
  // After the 16-byte file id, each slice takes 20 bytes: a 16-byte MD5, then a 4-byte CRC32.
  if (body.size() < 16 || (body.size() - 16) % 20 != 0) {
    return std::unexpected("an Input File Slice Checksum packet of a broken length");
  }
  SliceChecksums parsed{.fileId = copied<16>(body.data()), .slices = {}};
  parsed.slices.resize((body.size() - 16) / 20);
  const std::uint8_t* at = body.data() + 16;
  for (SliceChecksum& slice : parsed.slices) {
    slice = {.md5 = copied<16>(at), .crc32 = static_cast<std::uint32_t>(readLittleEndian(at + 16, 4))};
    at += 20;
  }
  return parsed;
}

std::expected<Body, std::string> recoverySlice(std::span<const std::uint8_t> body) {
  if (body.size() < 4) return std::unexpected("a Recovery Slice packet too short");
  // Everything after the 4-byte exponent is the slice's data, however long.
  return RecoverySlice{.exponent = static_cast<std::uint32_t>(readLittleEndian(body.data(), 4)),
                       .data = body.subspan(4)};
}

std::expected<Body, std::string> typed(const PacketType& type, std::span<const std::uint8_t> body) {
  if (type == kMainType) return mainPacket(body);
  if (type == kFileDescriptionType) return fileDescription(body);
  if (type == kSliceChecksumsType) return sliceChecksums(body);
  if (type == kRecoverySliceType) return recoverySlice(body);
  if (type == kCreatorType) return Creator{.text = unpadded(body)};
  // An unrecognised type is kept with its type alone, so a reader can skip it rather than fail on
  // it.
  return UnknownPacket{.type = type};
}

}  // namespace

std::expected<Body, BodyFailure> parseBody(const PacketType& type, std::span<const std::uint8_t> body) {
  // The lists allocated here are bounded by the packet, itself bounded by
  // the bytes read; still, memory can run out, and that is an answer too.
  try {
    auto parsed = typed(type, body);
    if (!parsed) return std::unexpected(BodyFailure{.reason = std::move(parsed.error()), .outOfMemory = false});
    return std::move(*parsed);
  } catch (const std::bad_alloc&) {
    // Out of memory is flagged apart from a malformed body, so a caller can tell a bad file from a
    // lack of room.
    return std::unexpected(BodyFailure{.reason = "no memory for a PAR2 packet's contents", .outOfMemory = true});
  }
}

}  // namespace nft::par2
