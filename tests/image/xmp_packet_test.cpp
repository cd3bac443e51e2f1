/*
 * Checks that embedXmpPacket puts an XMP description packet where each image format expects it,
 * and that extractDescriptionFromMetadata reads the description back from the result. For JPEG the
 * expected output is an APP1 segment right after the APP0 header. For PNG it is an iTXt chunk just
 * before the first IDAT chunk. In both cases the expected bytes are rebuilt by hand from the
 * packet. Other formats and truncated files must be refused with an exact message.
 */
#include "image/xmp_packet.h"

#include <gtest/gtest.h>

#include "image/description_metadata.h"
#include "support/chain_maker.h"
#include "util/crc32.h"

namespace nft {
namespace {

using namespace std::string_literals;

constexpr std::string_view kDescription = "00112233445566778899aabbccddeeff";

// Reads the first four bytes as a big-endian number, the form PNG uses for chunk lengths and CRCs;
// the caller must pass at least four bytes.
std::uint32_t bigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

TEST(XmpPacketTest, JpegGetsAnApp1SegmentAfterItsJfifHeader) {
  const std::string jpeg = testing::fixture("genesis.jpg");
  ASSERT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE0"s);
  // The APP0 length at bytes 4 and 5 counts itself but not the FF D8 FF E0 before it, so for a
  // length of 16 the segment ends at offset 20.
  const std::size_t app0End = 4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
  const std::string packet = makeXmpDescriptionPacket(kDescription);

  const auto embedded = embedXmpPacket(jpeg, packet);
  ASSERT_TRUE(embedded.has_value()) << embedded.error();
  // The APP1 length counts its own two bytes plus the 29-byte namespace with its NUL, hence packet
  // size plus 31, high byte first.
  const std::string header = "\xFF\xE1"s + static_cast<char>((packet.size() + 31) >> 8) +
                             static_cast<char>((packet.size() + 31) & 0xFF) +
                             "http://ns.adobe.com/xap/1.0/\0"s;
  EXPECT_EQ(*embedded, jpeg.substr(0, app0End) + header + packet + jpeg.substr(app0End));
  EXPECT_EQ(extractDescriptionFromMetadata(*embedded).value_or(""), kDescription);
}

TEST(XmpPacketTest, PngGetsAnItxtChunkBeforeItsFirstImageData) {
  const std::string png = testing::fixture("nodesc.png");
  // The chunk's four-byte length field comes before its type, so the new chunk should start four
  // bytes before the first IDAT.
  const std::size_t idat = png.find("IDAT") - 4;
  const std::string packet = makeXmpDescriptionPacket(kDescription);

  const auto embedded = embedXmpPacket(png, packet);
  ASSERT_TRUE(embedded.has_value()) << embedded.error();
  ASSERT_EQ(embedded->substr(0, idat), png.substr(0, idat));
  const std::string_view chunk = std::string_view(*embedded).substr(idat);
  const std::uint32_t length = bigEndian32(chunk);
  // After the type come the 17-character keyword, its NUL, then four zero bytes: 22 bytes ahead of
  // the packet.
  EXPECT_EQ(chunk.substr(4, 4 + 22), "iTXtXML:com.adobe.xmp\0\0\0\0\0"s);
  EXPECT_EQ(chunk.substr(8 + 22, length - 22), packet);
  // The CRC covers type and data but not the length field.
  EXPECT_EQ(bigEndian32(chunk.substr(8 + length)), crc32(chunk.substr(4, 4 + length)));
  // 12 is length field, type and CRC together; after them the original file resumes at its IDAT
  // chunk.
  EXPECT_EQ(chunk.substr(12 + length), png.substr(idat));
  EXPECT_EQ(extractDescriptionFromMetadata(*embedded).value_or(""), kDescription);
}

TEST(XmpPacketTest, OtherOrBrokenFilesAreRefusedWithAReason) {
  const std::pair<std::string, std::string> cases[] = {
      {testing::fixture("img3.gif"), "cannot add a description to a .gif image: only JPEG, PNG and WebP images "
                                     "can be described; give it one with exiftool -XMP-dc:Description=... or convert it"},
      {"\xFF\xD8\xFF\xE0\x00\x40JFIF"s, "truncated JPEG segment"},
      {"\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, "PNG file without image data"},
      {"RIFF....WEBP"s, "its RIFF size does not match the file"},
      {"RIFF\x04\x00\x00\x00WAVE"s, "cannot add a description to a .webp image: only JPEG, PNG and WebP images "
                                    "can be described; give it one with exiftool -XMP-dc:Description=... or convert it"},
  };
  for (const auto& [image, reason] : cases) {
    const auto embedded = embedXmpPacket(image, "packet");
    ASSERT_FALSE(embedded.has_value());
    EXPECT_EQ(embedded.error(), reason);
  }
}

}  // namespace
}  // namespace nft
