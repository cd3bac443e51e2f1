/*
 * Checks the PAR2 packet writers byte for byte against packets par2 itself wrote for one small
 * file. The checks cover the file ID, the recovery set ID taken from a Main body, and the framed
 * Main, File Description and Slice Checksums packets. Each body is built first and then passed to
 * framePacket with the set ID, so a fault in either the body layout or the framing shows up as a
 * hex difference. Further cases pin down the zero padding of text to four bytes, the order par2
 * gives file IDs, and the refusal of bodies whose length is not a multiple of four.
 */
#include "repair/par2_packets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/hex.h"

namespace nft::par2 {
namespace {

// The packets par2 0.8.1 wrote for one file, fox.txt, holding the 43 bytes
// "The quick brown fox jumps over the lazy dog", with 4096-byte slices:
// `par2 create -s4096 -r1 -n1 k.par2 fox.txt`.
constexpr std::string_view kFox = "The quick brown fox jumps over the lazy dog";
constexpr std::string_view kFoxMd5 = "9e107d9d372bb6826bd81d3542a419d6";
constexpr std::string_view kFoxId = "1f3012d64407c35faecaf95aad19287f";
constexpr std::string_view kSetId = "bac741a5353cb8ae355c03390f67bada";
constexpr std::string_view kMainPacket =
    "5041523200504b545c00000000000000753a75f36d7e625ee9fbbb388a4fe25dbac741a5353cb8ae355c03390f67bada"
    "50415220322e30004d61696e000000000010000000000000010000001f3012d64407c35faecaf95aad19287f";
constexpr std::string_view kFileDescriptionPacket =
    "5041523200504b548000000000000000e6b3ef4658d391e331c2377f466b4304bac741a5353cb8ae355c03390f67bada"
    "50415220322e300046696c65446573631f3012d64407c35faecaf95aad19287f9e107d9d372bb6826bd81d3542a419d6"
    "9e107d9d372bb6826bd81d3542a419d62b00000000000000666f782e74787400";
constexpr std::string_view kSliceChecksumsPacket =
    "5041523200504b546400000000000000b7f0f8ed66cbf2f8deee368d0337140fbac741a5353cb8ae355c03390f67bada"
    "50415220322e300049465343000000001f3012d64407c35faecaf95aad19287f770a790c90ebd46721a9562a4288b1f8"
    "c07e0235";

template <std::size_t N>
std::array<std::uint8_t, N> arrayFromHex(std::string_view hex) {
  const std::string bytes = testing::fromHex(hex);
  std::array<std::uint8_t, N> array{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), array.begin());
  return array;
}

// Gives either the packet's hex or the error text after "error: ". A failed build then shows its
// reason in the EXPECT_EQ diff instead of throwing from value().
std::string hexOf(const std::expected<ByteBuffer, std::string>& packet) {
  return packet ? testing::toHex(packet->view()) : "error: " + packet.error();
}

TEST(Par2PacketsTest, MakesTheFileIdPar2Made) {
  const Md5Digest md5 = arrayFromHex<16>(kFoxMd5);  // the whole file is its first 16 KiB
  // The ID is made from the first-16-KiB MD5, the length (43) and the name, and must equal the ID
  // par2 wrote into its packets.
  EXPECT_EQ(testing::toHex(fileId(md5, kFox.size(), "fox.txt").value()), kFoxId);
}

TEST(Par2PacketsTest, WritesTheMainPacketPar2Wrote) {
  const Main contents{.sliceSize = 4096, .recoveryFileIds = {arrayFromHex<16>(kFoxId)}, .nonRecoveryFileIds = {}};
  const auto body = mainBody(contents).value();
  // The set ID comes from the Main body alone, so it is computed before any framing and then
  // passed to framePacket for each packet of the set.
  EXPECT_EQ(testing::toHex(recoverySetId(body.bytes()).value()), kSetId);
  EXPECT_EQ(hexOf(framePacket(arrayFromHex<16>(kSetId), kMainType, body.bytes())), kMainPacket);
}

TEST(Par2PacketsTest, WritesTheFileDescriptionPar2Wrote) {
  // The name, 7 bytes, takes one zero to reach a multiple of 4.
  const FileDescription description{.fileId = arrayFromHex<16>(kFoxId), .fullMd5 = arrayFromHex<16>(kFoxMd5),
                                    .first16KiBMd5 = arrayFromHex<16>(kFoxMd5), .length = kFox.size(),
                                    .name = "fox.txt"};
  const auto body = fileDescriptionBody(description).value();
  // fox.txt is far under 16 KiB, so both MD5 fields of the description hold the same digest.
  EXPECT_EQ(hexOf(framePacket(arrayFromHex<16>(kSetId), kFileDescriptionType, body.bytes())), kFileDescriptionPacket);
}

TEST(Par2PacketsTest, WritesTheSliceChecksumsPar2Wrote) {
  // One slice: the MD5 and CRC-32 (stored little-endian) of the 43 bytes
  // followed by 4053 zeros.
  const SliceChecksums checksums{.fileId = arrayFromHex<16>(kFoxId),
                                 .slices = {{.md5 = arrayFromHex<16>("770a790c90ebd46721a9562a4288b1f8"),
                                             .crc32 = 0x35027EC0}}};
  const auto body = sliceChecksumsBody(checksums).value();
  // The body is the file ID followed by one 20-byte entry, the MD5 and then the CRC-32.
  EXPECT_EQ(hexOf(framePacket(arrayFromHex<16>(kSetId), kSliceChecksumsType, body.bytes())), kSliceChecksumsPacket);
}

TEST(Par2PacketsTest, PadsTextWithZerosToAMultipleOfFour) {
  struct Case {
    std::string_view text;
    std::string_view body;
  };
  // Empty text stays empty with no padding. One byte gains three zeros, four bytes gain none, and
  // five bytes grow to eight.
  const Case cases[] = {{"", ""}, {"a", "61000000"}, {"abcd", "61626364"}, {"abcde", "6162636465000000"}};
  for (const Case& c : cases) EXPECT_EQ(testing::toHex(creatorBody(c.text).value().view()), c.body) << c.text;
}

TEST(Par2PacketsTest, OrdersFileIdsAsPar2Does) {
  // The order of six file IDs in a Main packet par2 wrote: by the last
  // byte first, as little-endian integers.
  const std::vector<std::string> par2Order = {
      "03c14d6a2f50e87ca62984e879b15d01", "50f61f5786bd00ba18a8725decd31234", "afe165f0b1f2530ab4be02552c20777e",
      "e300cda06e9f5e918a2fd9aa989c2db1", "2cd798ab99110324e93e1a672e0769bf", "11236e08dbcdf4ecea70d25b0d1d27e0"};
  std::vector<Id> ids;
  // The IDs go in reversed, so the sort has to move them to match the expected list.
  for (auto it = par2Order.rbegin(); it != par2Order.rend(); ++it) ids.push_back(arrayFromHex<16>(*it));
  // By last byte the expected list runs 01, 34, 7e, b1, bf, e0, rising, which is the order the
  // comparator must produce.
  std::ranges::sort(ids, fileIdPrecedes);
  std::vector<std::string> sorted;
  for (const Id& id : ids) sorted.push_back(testing::toHex(id));
  EXPECT_EQ(sorted, par2Order);
}

TEST(Par2PacketsTest, RefusesBodiesNotAMultipleOfFour) {
  const std::uint8_t odd[6] = {1, 2, 3, 4, 5, 6};
  // Six bytes leave a remainder of two over four, so framing and a Recovery Slice body must both
  // fail.
  EXPECT_FALSE(framePacket({}, kCreatorType, odd).has_value());
  EXPECT_FALSE(recoverySliceBody(0, odd).has_value());
}

}  // namespace
}  // namespace nft::par2
