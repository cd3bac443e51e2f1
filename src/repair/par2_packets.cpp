/*
 * Builds the bodies of PAR2 packets and frames a body into a whole packet, writing every integer
 * little-endian and padding text with zeros to a multiple of 4. Each builder sizes a zeroed
 * buffer, then chains put and putInteger, which return the position just past what they wrote. It
 * also derives a file's id and the set's id as MD5 digests, and orders file ids.
 */
#include "repair/par2_packets.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "repair/little_endian.h"

namespace nft::par2 {
namespace {

// Rounds up to a multiple of 4: 13 gives 16 and 16 stays 16.
std::size_t paddedToFour(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

// A buffer of `size` bytes, all zero, so that padding needs no more writing.
std::expected<ByteBuffer, std::string> zeroedBuffer(std::size_t size) {
  auto buffer = ByteBuffer::allocate(size);
  if (!buffer) return std::unexpected("no memory for a PAR2 packet of " + std::to_string(size) + " bytes");
  if (size > 0) std::memset(buffer->data(), 0, size);
  return std::move(*buffer);
}

// Returns the position just past the bytes written, so calls chain. The bytes of a span are copied
// only when there are some.
std::uint8_t* put(std::uint8_t* at, std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

std::uint8_t* put(std::uint8_t* at, std::string_view text) {
  return put(at, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint8_t* putInteger(std::uint8_t* at, std::uint64_t value, std::size_t width) {
  writeLittleEndian(at, value, width);
  return at + width;
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A body that is text padded with zeros: the Creator's and the name's end.
std::expected<ByteBuffer, std::string> paddedText(std::span<const std::uint8_t> prefix, std::string_view text) {
  // For a File Description, a 56-byte fixed part and a 5-byte name make 61 bytes, rounded up to
  // 64, so three zeros end the name.
  auto body = zeroedBuffer(paddedToFour(prefix.size() + text.size()));
  if (!body) return body;
  put(put(body->data(), prefix), text);
  return body;
}

}  // namespace

bool fileIdPrecedes(const Id& a, const Id& b) {
  // Compares from the last byte to the first, so the ids are ordered as little-endian 128-bit
  // numbers.
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

std::expected<Id, std::string> fileId(const Md5Digest& first16KiBMd5, std::uint64_t length, std::string_view name) {
  auto hasher = Md5Hasher::create();
  if (!hasher) return std::unexpected(hasher.error());
  std::uint8_t lengthBytes[8];
  writeLittleEndian(lengthBytes, length, sizeof lengthBytes);
  // The id is the MD5 of the first-16KiB MD5, then the length as 8 little-endian bytes, then the
  // name. Each update's failure is passed on.
  for (const std::span<const std::uint8_t> part : {std::span<const std::uint8_t>(first16KiBMd5),
                                                   std::span<const std::uint8_t>(lengthBytes)}) {
    if (auto fed = hasher->update(asText(part)); !fed) return std::unexpected(fed.error());
  }
  if (auto fed = hasher->update(name); !fed) return std::unexpected(fed.error());
  return hasher->finish();
}

// The set's id is the MD5 of the Main body's bytes.
std::expected<Id, std::string> recoverySetId(std::span<const std::uint8_t> mainBody) { return md5Digest(asText(mainBody)); }

std::expected<ByteBuffer, std::string> mainBody(const Main& contents) {
  const std::size_t files = contents.recoveryFileIds.size() + contents.nonRecoveryFileIds.size();
  // The recovery-file count is written in 4 bytes, so a larger count could not be stored.
  if (contents.recoveryFileIds.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected("too many files for a PAR2 recovery set");
  }
  auto body = zeroedBuffer(12 + 16 * files);
  if (!body) return body;
  std::uint8_t* at = putInteger(body->data(), contents.sliceSize, 8);
  at = putInteger(at, contents.recoveryFileIds.size(), 4);
  for (const auto* ids : {&contents.recoveryFileIds, &contents.nonRecoveryFileIds}) {
    for (const Id& id : *ids) at = put(at, id);
  }
  return body;
}

std::expected<ByteBuffer, std::string> fileDescriptionBody(const FileDescription& description) {
  std::uint8_t fixed[56];
  std::uint8_t* at = put(fixed, description.fileId);
  at = put(at, description.fullMd5);
  at = put(at, description.first16KiBMd5);
  // The three 16-byte ids and the 8-byte length fill the 56 bytes of fixed exactly.
  putInteger(at, description.length, 8);
  return paddedText(fixed, description.name);
}

std::expected<ByteBuffer, std::string> sliceChecksumsBody(const SliceChecksums& checksums) {
  auto body = zeroedBuffer(16 + 20 * checksums.slices.size());
  if (!body) return body;
  std::uint8_t* at = put(body->data(), checksums.fileId);
  for (const SliceChecksum& slice : checksums.slices) at = putInteger(put(at, slice.md5), slice.crc32, 4);
  return body;
}

std::expected<ByteBuffer, std::string> recoverySliceBody(std::uint32_t exponent, std::span<const std::uint8_t> data) {
  // Only whole multiples of 4 are accepted, so the body needs no padding.
  if (data.size() % 4 != 0) return std::unexpected("a PAR2 recovery slice is a multiple of 4 bytes long");
  auto body = zeroedBuffer(4 + data.size());
  if (!body) return body;
  put(putInteger(body->data(), exponent, 4), data);
  return body;
}

std::expected<ByteBuffer, std::string> creatorBody(std::string_view text) { return paddedText({}, text); }

std::expected<ByteBuffer, std::string> framePacket(const Id& setId, const PacketType& type,
                                                   std::span<const std::uint8_t> body) {
  // The stored length is the whole packet's size, header included.
  if (body.size() % 4 != 0) return std::unexpected("a PAR2 packet body is a multiple of 4 bytes long");
  auto packet = zeroedBuffer(kHeaderSize + body.size());
  if (!packet) return packet;
  std::uint8_t* at = putInteger(put(packet->data(), kMagic), packet->size(), 8);
  // The 16 bytes at `at` are left zero for the digest. The set id and the type come after them,
  // then the body.
  put(put(put(at + 16, setId), type), body);
  // The digest is taken only once every other byte from kHashedFrom on is in place, and it is
  // written into its slot last.
  auto digest = md5Digest(packet->view().substr(kHashedFrom));
  if (!digest) return std::unexpected(digest.error());
  put(at, *digest);
  return packet;
}

}  // namespace nft::par2
