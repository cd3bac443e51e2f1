/*
 * Feeds hand-laid PAR2 packets, whole and damaged, to scanPackets, then checks which packets it
 * keeps and how many it counts as rejected. The packet helper writes the 64-byte header itself and
 * computes the MD5 last. A test can therefore lie in one field, such as the length, while
 * everything else stays consistent. The hostile cases cover noise, truncation, changed bytes,
 * impossible lengths, and bodies too short or miscounted for their type. One test checks that
 * scanning resumes inside a rejected packet, and the last reads back each type's fields at known
 * offsets.
 */
#include "repair/par2_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "crypto/md5.h"

namespace nft::par2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Seeded, so the same seed always gives the same bytes, and packets built from one seed are
// identical.
Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

void putLittleEndian(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  // Writes the low width bytes of value, least significant first, which is the little-endian order
  // PAR2 uses for integers.
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A packet laid out by hand, as the format draws it: magic, length, the MD5
// of everything from the set ID on, set ID, type, body. `claimedLength`
// overrides the length field when given.
Bytes packet(const char (&type)[17], const Bytes& body, std::optional<std::uint64_t> claimedLength = {}) {
  // The 64 header bytes hold the magic at 0, the length at 8, the MD5 at 16, the set ID at 32 and
  // the type at 48.
  Bytes bytes(64 + body.size());
  std::memcpy(bytes.data(), "PAR2\0PKT", 8);
  putLittleEndian(bytes, 8, claimedLength.value_or(bytes.size()), 8);
  // Every packet built here gets the same set ID, from seed 7.
  const Bytes setId = randomBytes(16, 7);
  std::memcpy(bytes.data() + 32, setId.data(), 16);
  std::memcpy(bytes.data() + 48, type, 16);
  if (!body.empty()) std::memcpy(bytes.data() + 64, body.data(), body.size());
  // Hashed after the set ID, type and body are in place, over the bytes actually present. A lying
  // claimedLength therefore still leaves a matching MD5, and only the length is at fault.
  const auto digest = md5Digest(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 32, bytes.size() - 32));
  std::memcpy(bytes.data() + 16, digest.value().data(), 16);
  return bytes;
}

// A 104-byte packet: 64 bytes of header and a 40-byte body.
Bytes creator(std::uint32_t seed) { return packet("PAR 2.0\0Creator\0", randomBytes(40, seed)); }

// The slice size 4096 goes at offset 0 and the count of recovery files at 8, then come the listed
// random 16-byte IDs. IDs beyond the count are read as non-recovery files.
Bytes handMainBody(std::uint32_t recoveryCount, std::size_t listed) {
  Bytes body = randomBytes(12 + 16 * listed, 11);
  putLittleEndian(body, 0, 4096, 8);
  putLittleEndian(body, 8, recoveryCount, 4);
  return body;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes withFlippedByte(Bytes bytes, std::size_t at) {
  // Flipping bit 6 of any byte from offset 16 on breaks the match between the stored MD5 and the
  // hashed bytes.
  bytes[at] ^= 0x40;
  return bytes;
}

Bytes truncated(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// found counts the packets scanPackets keeps, and rejected counts those it set aside as damaged.
struct HostileCase {
  const char* what;
  Bytes bytes;
  std::size_t found;
  std::size_t rejected;
};

TEST(Par2ReaderTest, FindsTheSoundPacketsAmongDamagedOnes) {
  const Bytes good = creator(1);
  const Bytes other = creator(2);
  const Bytes noise = randomBytes(37, 3);
  // A creator packet is 104 bytes. Cutting it to 90 keeps the header but not the body, and cutting
  // it to 20 keeps the magic but not the 64-byte header. Byte 70 lies in the body and byte 20 in
  // the stored MD5. The length lies start from a real size of 72. A File Description needs 56
  // fixed bytes, so 52 is short. Slice Checksums take a 16-byte ID and 20-byte entries, so 32 ends
  // mid-entry. A Main body is 12 bytes plus 16 per ID, so 20 fits no count.
  const HostileCase cases[] = {
      {"nothing but noise", randomBytes(4096, 4), 0, 0},
      {"noise around packets", joined({noise, good, noise, other, noise}), 2, 0},
      {"a packet cut short at the end", joined({good, truncated(other, 90)}), 1, 1},
      {"a magic with no room for a header", joined({good, truncated(other, 20)}), 1, 1},
      {"a body byte changed", joined({good, withFlippedByte(other, 70), good}), 2, 1},
      {"a stored MD5 changed", joined({withFlippedByte(good, 20), other}), 1, 1},
      {"a length past the end", joined({packet("PAR 2.0\0Creator\0", randomBytes(8, 5), 1ull << 40), good}), 1, 1},
      {"a length past 2^63", joined({packet("PAR 2.0\0Creator\0", randomBytes(8, 5), ~0ull), good}), 1, 1},
      {"a length not a multiple of 4", joined({packet("PAR 2.0\0Creator\0", randomBytes(8, 5), 70), good}), 1, 1},
      {"a length shorter than a header", joined({packet("PAR 2.0\0Creator\0", randomBytes(8, 5), 32), good}), 1, 1},
      {"a length of zero", joined({packet("PAR 2.0\0Creator\0", randomBytes(8, 5), 0), good}), 1, 1},
      {"a Main counting 2^32 - 1 files", joined({packet("PAR 2.0\0Main\0\0\0\0", handMainBody(0xFFFFFFFF, 2)), good}), 1, 1},
      {"a Main counting one file more than it lists", joined({packet("PAR 2.0\0Main\0\0\0\0", handMainBody(3, 2)), good}), 1, 1},
      {"a Main of a broken length", joined({packet("PAR 2.0\0Main\0\0\0\0", randomBytes(20, 6)), good}), 1, 1},
      {"a File Description too short", joined({packet("PAR 2.0\0FileDesc", randomBytes(52, 6)), good}), 1, 1},
      {"a slice checksum list cut mid-entry", joined({packet("PAR 2.0\0IFSC\0\0\0\0", randomBytes(32, 6)), good}), 1, 1},
      {"a Recovery Slice with no exponent", joined({packet("PAR 2.0\0RecvSlic", {}), good}), 1, 1},
  };
  for (const HostileCase& c : cases) {
    const auto scanned = scanPackets(c.bytes);
    // Damage never fails the scan as a whole; it is only counted.
    ASSERT_TRUE(scanned.has_value()) << c.what;
    EXPECT_EQ(scanned->packets.size(), c.found) << c.what;
    EXPECT_EQ(scanned->rejected, c.rejected) << c.what;
  }
}

TEST(Par2ReaderTest, FindsAPacketHiddenInsideADamagedOne) {
  // The damaged packet claims to span the good one; the search for the next
  // magic starts inside it.
  const Bytes good = creator(1);
  // The outer body is 4 random bytes followed by the good packet, so the good one starts at 64 + 4
  // = 68. Byte 66 lies in those 4 bytes and breaks only the outer MD5.
  const Bytes outer = withFlippedByte(packet("PAR 2.0\0RecvSlic", joined({randomBytes(4, 8), good})), 66);
  const auto scanned = scanPackets(outer);
  ASSERT_TRUE(scanned.has_value());
  ASSERT_EQ(scanned->packets.size(), 1u);
  // Offset 68, rather than nothing or a hit past the outer packet, shows that the scanner does not
  // skip the claimed length of a packet it rejects.
  EXPECT_EQ(scanned->packets[0].offset, 68u);
  EXPECT_EQ(scanned->rejected, 1u);
}

TEST(Par2ReaderTest, ReadsTheFieldsOfEachType) {
  Bytes description = randomBytes(56, 9);
  // Offset 48 of the 56 fixed bytes holds the file length, and the name follows the fixed bytes.
  putLittleEndian(description, 48, 123456789, 8);
  // Five name bytes padded with three zeros; the padding must not appear in the name read back.
  const Bytes name = {'a', '.', 'b', 'i', 'n', 0, 0, 0};
  // Three 20-byte entries after the 16-byte file ID.
  const Bytes checksums = randomBytes(16 + 20 * 3, 10);
  Bytes recovery = randomBytes(4 + 16, 12);
  putLittleEndian(recovery, 0, 0x01020304, 4);
  const Bytes unknown = randomBytes(8, 13);
  const Bytes all = joined({packet("PAR 2.0\0Main\0\0\0\0", handMainBody(1, 2)),
                            packet("PAR 2.0\0FileDesc", joined({description, name})),
                            packet("PAR 2.0\0IFSC\0\0\0\0", checksums), packet("PAR 2.0\0RecvSlic", recovery),
                            packet("PAR 2.0\0Creator\0", {'m', 'e', 0, 0}), packet("PAR 2.0\0Unknown\0", unknown)});
  const auto scanned = scanPackets(all);
  ASSERT_TRUE(scanned.has_value());
  ASSERT_EQ(scanned->packets.size(), 6u);
  // std::get throws if the body was parsed as another type, which fails the test.
  const auto& mainPacket = std::get<Main>(scanned->packets[0].body);
  EXPECT_EQ(mainPacket.sliceSize, 4096u);
  EXPECT_EQ(mainPacket.recoveryFileIds.size(), 1u);
  // handMainBody(1, 2) lists two IDs and counts one as recovery, so there is one of each kind.
  EXPECT_EQ(mainPacket.nonRecoveryFileIds.size(), 1u);
  const auto& file = std::get<FileDescription>(scanned->packets[1].body);
  EXPECT_EQ(file.length, 123456789u);
  EXPECT_EQ(file.name, "a.bin");
  // The first-16-KiB MD5 starts at offset 32, after the file ID and the full MD5.
  EXPECT_EQ(file.first16KiBMd5[0], description[32]);
  const auto& slices = std::get<SliceChecksums>(scanned->packets[2].body);
  ASSERT_EQ(slices.slices.size(), 3u);
  // The third entry starts at 16 + 2 * 20 = 56, and its CRC-32 follows the 16-byte MD5 at 72, read
  // little-endian.
  EXPECT_EQ(slices.slices[2].crc32, checksums[72] | checksums[73] << 8 | checksums[74] << 16 |
                                        static_cast<std::uint32_t>(checksums[75]) << 24);
  const auto& slice = std::get<RecoverySlice>(scanned->packets[3].body);
  EXPECT_EQ(slice.exponent, 0x01020304u);
  EXPECT_EQ(Bytes(slice.data.begin(), slice.data.end()), Bytes(recovery.begin() + 4, recovery.end()));
  // The body is 'm', 'e' and two zeros, and the zeros are dropped from the text.
  EXPECT_EQ(std::get<Creator>(scanned->packets[4].body).text, "me");
  // A type the reader does not recognise is kept as a packet, not counted as rejected.
  EXPECT_TRUE(std::holds_alternative<UnknownPacket>(scanned->packets[5].body));
}

}  // namespace
}  // namespace nft::par2
