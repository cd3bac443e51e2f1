/*
 * Tests adding an XMP description packet to JPEG, PNG and WebP images, with each file's bytes
 * checked by hand against the segment or chunk layout. JPEG gets an APP1 segment after its first
 * segment, PNG an iTXt chunk before its first IDAT, and WebP a padded XMP chunk at its end with a
 * VP8X chunk in front. Each result is read back through extractDescriptionFromMetadata. Other
 * tests cover how sizes are refused near each format's limit, the error strings for other or
 * broken files, and the reasons describeImage gives when it refuses, including when a caption
 * blocks it unless replaceCaptions is set.
 */
#include "image/xmp_edit/xmp_packet.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "image/containers/jpeg_segments.h"
#include "image/containers/png_chunks.h"
#include "image/containers/webp_chunks.h"
#include "image/description/description_metadata.h"
#include "support/chain_maker.h"
#include "support/png_builder.h"
#include "util/crc32.h"

namespace nft {
namespace {

using namespace std::string_literals;

constexpr std::string_view kDescription = "00112233445566778899aabbccddeeff";

// Reads the first four bytes as an unsigned big-endian number, so `bytes` must hold at least four;
// "\0\0\1\2" gives 258.
std::uint32_t bigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

TEST(XmpPacketTest, JpegGetsAnApp1SegmentAfterItsJfifHeader) {
  const std::string jpeg = testing::fixture("genesis.jpg");
  ASSERT_EQ(jpeg.substr(0, 4), "\xFF\xD8\xFF\xE0"s);
  // A JPEG length field counts its own two bytes but not the marker, so the segment after SOI (2)
  // and its marker (2) ends at 4 + length; a length of 16 ends it at offset 20.
  const std::size_t app0End = 4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
  const std::string packet = makeXmpDescriptionPacket(kDescription);

  const auto embedded = embedXmpPacket(jpeg, packet);
  ASSERT_TRUE(embedded.has_value()) << embedded.error();
  // The length field is 2 for itself, plus 29 for the namespace string and its terminating NUL,
  // plus the packet: hence packet.size() + 31, split into high and low bytes.
  const std::string header = "\xFF\xE1"s + static_cast<char>((packet.size() + 31) >> 8) +
                             static_cast<char>((packet.size() + 31) & 0xFF) +
                             "http://ns.adobe.com/xap/1.0/\0"s;
  EXPECT_EQ(*embedded, jpeg.substr(0, app0End) + header + packet + jpeg.substr(app0End));
  EXPECT_EQ(extractDescriptionFromMetadata(*embedded).value_or(""), kDescription);
}

TEST(XmpPacketTest, PngGetsAnItxtChunkBeforeItsFirstImageData) {
  const std::string png = testing::fixture("nodesc.png");
  // The first "IDAT" found is taken as the chunk type, and the chunk starts 4 bytes earlier at its
  // length field, which is where the new chunk must be inserted.
  const std::size_t idat = png.find("IDAT") - 4;
  const std::string packet = makeXmpDescriptionPacket(kDescription);

  const auto embedded = embedXmpPacket(png, packet);
  ASSERT_TRUE(embedded.has_value()) << embedded.error();
  ASSERT_EQ(embedded->substr(0, idat), png.substr(0, idat));
  const std::string_view chunk = std::string_view(*embedded).substr(idat);
  const std::uint32_t length = bigEndian32(chunk);
  // Past the 4-byte length, 26 bytes: the type, the 17-byte keyword and its NUL, the compression
  // flag and method (both zero), then an empty language tag and an empty translated keyword, each
  // ended by NUL; 22 of these belong to the chunk data.
  EXPECT_EQ(chunk.substr(4, 4 + 22), "iTXtXML:com.adobe.xmp\0\0\0\0\0"s);
  EXPECT_EQ(chunk.substr(8 + 22, length - 22), packet);
  // The CRC covers the type and data, 4 + length bytes starting after the length field, and is
  // stored right after the data.
  EXPECT_EQ(bigEndian32(chunk.substr(8 + length)), crc32(chunk.substr(4, 4 + length)));
  // Length, type, data and CRC take 12 + length bytes, so what follows must be the original file
  // from its IDAT on.
  EXPECT_EQ(chunk.substr(12 + length), png.substr(idat));
  EXPECT_EQ(extractDescriptionFromMetadata(*embedded).value_or(""), kDescription);
}

// The fourccs of a WebP file walked as a RIFF reader does (every chunk
// padded to an even size), or nothing when the walk does not end exactly
// at the end of the file.
std::optional<std::vector<std::string>> strictWebpChunks(std::string_view webp) {
  std::vector<std::string> fourccs;
  // Offset 12 skips "RIFF", its 4-byte size and "WEBP".
  std::size_t at = 12;
  while (at + 8 <= webp.size()) {
    std::uint32_t length = 0;
    // RIFF sizes are little-endian, so the byte at at + 7 is the most significant.
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(webp[at + 4 + i]);
    fourccs.emplace_back(webp.substr(at, 4));
    // An odd-sized chunk is followed by one pad byte: a length of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + std::size_t{length} + (length & 1);
  }
  // A walk that steps past the end, or stops with fewer than 8 bytes left over, leaves `at` off
  // the file's size.
  if (at != webp.size()) return std::nullopt;
  return fourccs;
}

TEST(XmpPacketTest, WebpGetsAnXmpChunkAtAnEvenOffsetAfterItsLastChunk) {
  const std::string lossless = testing::fixture("xmp/lossless_alpha.webp");
  ASSERT_EQ(lossless.substr(12, 4), "VP8L");
  // The same image data one byte longer, its odd last chunk without the pad byte.
  const std::string oddData = lossless.substr(20) + '\0';
  const auto riff = [](const std::string& chunks) {
    const std::size_t size = 4 + chunks.size();
    // The size counts "WEBP" as well as the chunks, and only its low two bytes are written, so
    // this only serves files under 64 KiB.
    return "RIFF"s + static_cast<char>(size & 0xFF) + static_cast<char>(size >> 8 & 0xFF) + "\0\0WEBP"s + chunks;
  };
  const auto header = [](const std::string& fourcc, std::size_t length) {
    return fourcc + static_cast<char>(length & 0xFF) + static_cast<char>(length >> 8 & 0xFF) + "\0\0"s;
  };
  // A ten-byte VP8X payload: one bit set in its first byte, all other bytes zero.
  const std::string vp8x = header("VP8X", 10) + "\x10\0\0\0\0\0\0\0\0\0"s;
  struct Case {
    const char* what;
    std::string image;
  };
  const Case cases[] = {
      {"a simple file, chunks of even size", lossless},
      {"a simple file whose odd last chunk has no pad byte", riff(header("VP8L", oddData.size()) + oddData)},
      {"an extended file whose odd last chunk has no pad byte", riff(vp8x + header("VP8L", oddData.size()) + oddData)},
  };
  const std::string packet = makeXmpDescriptionPacket(kDescription);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto embedded = embedXmpPacket(c.image, packet);
    ASSERT_TRUE(embedded.has_value()) << embedded.error();
    // Each file, simple ones included, must come out extended, and the strict walk only ends at
    // the file's end if a pad byte was added after the odd VP8L chunk.
    EXPECT_EQ(strictWebpChunks(*embedded), (std::vector<std::string>{"VP8X", "VP8L", "XMP "}));
    EXPECT_TRUE(embedded->ends_with(header("XMP ", packet.size()) + packet + (packet.size() % 2 == 1 ? "\0"s : ""s)));
    EXPECT_EQ(extractDescriptionFromMetadata(*embedded).value_or(""), kDescription);
  }
}

TEST(XmpPacketTest, OtherOrBrokenFilesAreRefusedWithAReason) {
  const std::pair<std::string, std::string> cases[] = {
      {testing::fixture("img3.gif"), "cannot add XMP to a GIF image: only to JPEG, PNG and WebP images"},
      {"\xFF\xD8\xFF\xE0\x00\x40JFIF"s, "truncated JPEG segment"},
      {"\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, "PNG file without image data"},
      {"RIFF....WEBP"s, "its RIFF size does not match the file"},
      {"RIFF\x04\x00\x00\x00WAVE"s, "cannot add XMP to a RIFF file that is not WebP: only to JPEG, PNG and WebP images"},
  };
  for (const auto& [image, reason] : cases) {
    // Every case is refused while the container is read, before the packet's bytes matter.
    const auto embedded = embedXmpPacket(image, "packet");
    ASSERT_FALSE(embedded.has_value());
    EXPECT_EQ(embedded.error(), reason);
  }
}

TEST(XmpPacketTest, SizeFieldsAreWorkedOutInSixtyFourBitsAndRefusedPastTheFormatsLimit) {
  // Sizes a file near the limit would claim; no buffer that large is needed.
  const auto widen = [](auto field) -> std::optional<std::uint64_t> {
    // Turns an optional of whatever integer type a helper returns into an optional 64-bit value,
    // so every case compares alike.
    if (!field) return std::nullopt;
    return *field;
  };
  // The largest 64-bit value checks that adding a header to a size is refused rather than wrapped
  // round to something small.
  constexpr std::uint64_t kMax64 = ~std::uint64_t{0};
  struct Case {
    const char* what;
    std::optional<std::uint64_t> field;
    std::optional<std::uint64_t> expected;
  };
  // The JPEG helper adds the 2-byte length field, so 65533 gives 65535 and one byte more is
  // refused; the RIFF helper adds 4, and the largest WebP chunk plus its 8-byte header and "WEBP"
  // makes exactly the largest RIFF size, 0xFFFFFFF6.
  const Case cases[] = {
      {"JPEG segment at 65535 with its length field", widen(jpegSegmentLength(65533)), 65535},
      {"JPEG segment one byte more", widen(jpegSegmentLength(65534)), std::nullopt},
      {"JPEG segment whose length would wrap 16 bits to 1", widen(jpegSegmentLength(65535)), std::nullopt},
      {"JPEG segment whose length would wrap 64 bits", widen(jpegSegmentLength(kMax64)), std::nullopt},
      {"PNG chunk at 2^31 - 1", widen(pngChunkLength(0x7FFFFFFF)), 0x7FFFFFFF},
      {"PNG chunk at 2^31", widen(pngChunkLength(0x80000000)), std::nullopt},
      {"PNG chunk that would wrap 32 bits to 12", widen(pngChunkLength(0x10000000C)), std::nullopt},
      {"RIFF size at 2^32 - 10", widen(webpRiffSize(0xFFFFFFF2)), 0xFFFFFFF6},
      {"RIFF size one byte more", widen(webpRiffSize(0xFFFFFFF3)), std::nullopt},
      {"RIFF size that would wrap 32 bits to 2", widen(webpRiffSize(0xFFFFFFFE)), std::nullopt},
      {"RIFF size that would wrap 64 bits", widen(webpRiffSize(kMax64)), std::nullopt},
      {"WebP chunk that fills the largest file", widen(webpChunkSize(0xFFFFFFEA)), 0xFFFFFFEA},
      {"WebP chunk one byte more", widen(webpChunkSize(0xFFFFFFEB)), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field, c.expected) << c.what;

  // The JPEG limit with real bytes: the segment is the APP1 header's 29
  // bytes, the packet and the 2-byte length field.
  const std::string jpeg = testing::fixture("genesis.jpg");
  // 65535 - 2 - 29 = 65504 bytes is the largest packet whose segment still fits; one more must
  // fail with the reason checked below.
  EXPECT_TRUE(embedXmpPacket(jpeg, std::string(65535 - 2 - 29, 'x')).has_value());
  const auto tooLarge = embedXmpPacket(jpeg, std::string(65535 - 2 - 29 + 1, 'x'));
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_EQ(tooLarge.error(), "XMP packet too large for a JPEG segment");
}

// A JPEG with its XMP segment twice over, the second saying something else.
std::string jpegWithTwoPackets() {
  const std::string jpeg = testing::fixture("xmp/caption.jpg");
  // The first FF E1 after the SOI marker is taken as the start of the XMP segment.
  const std::size_t start = jpeg.find("\xFF\xE1"s, 2);
  // The big-endian length includes its own two bytes, so with the marker the segment spans 2 +
  // length bytes.
  const std::size_t length = static_cast<unsigned char>(jpeg[start + 2]) << 8 | static_cast<unsigned char>(jpeg[start + 3]);
  std::string segment = jpeg.substr(start, 2 + length);
  // Both captions are 15 characters, so the copied segment's length field stays right.
  segment.replace(segment.find("Harbour at dusk"), 15, "Harbour at dawn");
  // The changed copy goes before the original, giving two APP1 segments one after the other.
  return jpeg.substr(0, start) + segment + jpeg.substr(start);
}

// A WebP file of `chunks`, each already padded.
std::string webpOf(const std::string& chunks) {
  const std::size_t size = 4 + chunks.size();
  // As in the lambda above: the size covers "WEBP" and the chunks, written little-endian in its
  // low two bytes only.
  return "RIFF"s + static_cast<char>(size & 0xFF) + static_cast<char>(size >> 8 & 0xFF) + "\0\0WEBP"s + chunks;
}

// An extended WebP file whose VP8X chunk is empty, so it has no flags byte
// for the XMP flag, followed by an XMP chunk without a caption.
std::string webpWithEmptyVp8x() {
  const std::string packet = makeXmpDescriptionPacket("");
  // The XMP chunk's size is little-endian in two bytes with zero high bytes, followed by a pad
  // byte below when odd.
  std::string xmp = "XMP "s + static_cast<char>(packet.size() & 0xFF) + static_cast<char>(packet.size() >> 8) +
                    "\0\0"s + packet;
  if (packet.size() % 2 == 1) xmp += '\0';
  // "VP8X" followed by a zero size is a VP8X chunk with no payload, so the XMP chunk's header
  // comes right after it.
  return webpOf("VP8X\0\0\0\0"s + xmp);
}

TEST(DescribeImageTest, RefusesXmpItDoesNotEditAndSaysWhatAndWhere) {
  using Reason = DescribeRefusal::Reason;
  struct Case {
    std::string what;
    std::string image;
    Reason reason;
    std::string detail;
  };
  // Written by exiftool and ImageMagick (scripts/make-metadata-fixtures.sh);
  // none holds a description, so only describing could give them one.
  const Case cases[] = {
      {"ImageMagick's convert", testing::fixture("png_text/rating_raw_ztxt.png"), Reason::kUneditableXmp,
       "its XMP is an ImageMagick raw profile, as hex digits in a PNG zTXt chunk 'Raw profile type xmp'"},
      {"convert -compress none", testing::fixture("png_text/rating_raw_text.png"), Reason::kUneditableXmp,
       "its XMP is an ImageMagick raw profile, as hex digits in a PNG tEXt chunk 'Raw profile type xmp'"},
      {"a raw profile in iTXt", testing::fixture("png_text/rating_raw_itxt.png"), Reason::kUneditableXmp,
       "its XMP is an ImageMagick raw profile, as hex digits in a PNG iTXt chunk 'Raw profile type xmp'"},
      {"compressed iTXt", testing::fixture("png_text/rating_xmp_z.png"), Reason::kUneditableXmp,
       "its XMP is compressed, in a PNG iTXt chunk 'XML:com.adobe.xmp'"},
      {"exiftool beside a raw profile", testing::fixture("png_text/rating_two_packets.png"), Reason::kUneditableXmp,
       "it holds two XMP packets, in a PNG zTXt chunk 'Raw profile type xmp' and in a PNG iTXt chunk "
       "'XML:com.adobe.xmp'"},
      {"XMP in tEXt", testing::pngWith({testing::pngChunk("tEXt", "XML:com.adobe.xmp\0<x:xmpmeta/>"s)}),
       Reason::kUneditableXmp, "its XMP is in a PNG tEXt chunk 'XML:com.adobe.xmp', not in the iTXt chunk XMP belongs in"},
      // No reader can unpack these; each is named as what it is.
      {"compressed XMP of an unknown method", testing::pngWith({testing::pngChunk("zTXt", "XML:com.adobe.xmp\0\1x"s)}),
       Reason::kUneditableXmp, "its XMP is in a PNG zTXt chunk 'XML:com.adobe.xmp' whose fields do not hold together"},
      {"an iTXt flag that does not exist", testing::pngWith({testing::pngChunk("iTXt", "XML:com.adobe.xmp\0\2\0\0\0x"s)}),
       Reason::kUneditableXmp, "its XMP is in a PNG iTXt chunk 'XML:com.adobe.xmp' whose fields do not hold together"},
      {"a raw profile without a translated keyword", testing::pngWith({testing::pngChunk("iTXt", "Raw profile type xmp\0\0\0en"s)}),
       Reason::kUneditableXmp, "its XMP is in a PNG iTXt chunk 'Raw profile type xmp' whose fields do not hold together"},
      {"extended XMP", testing::fixture("xmp/extended.jpg"), Reason::kExtendedXmp,
       "its XMP is split over several JPEG APP1 segments (extended XMP)"},
      {"two JPEG packets", jpegWithTwoPackets(), Reason::kUneditableXmp,
       "it holds two XMP packets, in two JPEG APP1 segments"},
      {"a caption", testing::fixture("xmp/caption.jpg"), Reason::kCaption, "Harbour at dusk"},
      {"a caption over lines", testing::fixture("xmp/caption_long.png"), Reason::kCaption,
       "Harbour at dusk,\tthe ferry late again;\ngulls over the breakwater and the lamps coming on one by one"},
      {"TIFF", testing::fixture("xmp/plain.tif"), Reason::kUnsupportedType, "a TIFF image"},
      {"GIF", testing::fixture("nodesc.gif"), Reason::kUnsupportedType, "a GIF image"},
      // Setting its XMP flag would change the next chunk's fourcc instead.
      {"a VP8X chunk without its flags byte", webpWithEmptyVp8x(), Reason::kMalformed,
       "WebP file with a malformed VP8X chunk"},
  };
  // Each refusal carries a reason code and a detail string, and both must match exactly.
  for (const Case& c : cases) {
    const auto described = describeImage(c.image, kDescription);
    ASSERT_FALSE(described.has_value()) << c.what;
    EXPECT_EQ(described.error().reason, c.reason) << c.what;
    EXPECT_EQ(described.error().detail, c.detail) << c.what;
  }
}

TEST(DescribeImageTest, ACaptionGivesWayToTheDescriptionOnlyWhenAskedTo) {
  // Each fixture holds a caption in its XMP, so describing without the option must be refused.
  for (const char* name : {"xmp/caption.jpg", "xmp/caption_long.png", "xmp/text.png", "xmp/xmp.webp"}) {
    const std::string image = testing::fixture(name);
    EXPECT_FALSE(describeImage(image, kDescription).has_value()) << name;
    // With replaceCaptions set, the description is written and the old caption's text must be gone
    // from the file.
    const auto described = describeImage(image, kDescription, {.replaceCaptions = true});
    ASSERT_TRUE(described.has_value()) << name;
    EXPECT_EQ(extractDescriptionFromMetadata(*described).value_or(""), kDescription) << name;
    for (const char* caption : {"Harbour at dusk", "ordinary words", ">words<"}) {
      EXPECT_EQ(described->find(caption), std::string::npos) << name;
    }
  }
  // A packet without a description, or no packet at all, needs no leave.
  for (const char* name : {"xmp/rating.jpg", "nodesc.png"}) {
    // These hold no description in their XMP, so describing them succeeds without replaceCaptions.
    EXPECT_TRUE(describeImage(testing::fixture(name), kDescription).has_value()) << name;
  }
}

}  // namespace
}  // namespace nft
