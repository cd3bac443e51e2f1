#include "image/description/exif_description.h"

#include <gtest/gtest.h>

#include "image/containers/tiff_ifd.h"
#include "image/description/description_metadata.h"
#include "support/chain_maker.h"
#include "support/heif_builder.h"
#include "support/tiff_builder.h"

namespace nft {
namespace {

constexpr std::string_view kBigEndian = "00112233445566778899aabbccddeeff";
constexpr std::string_view kLittleEndian = "ffeeddccbbaa99887766554433221100";

TEST(ExifDescriptionTest, FindsWhatExiftoolWroteInEveryContainerAndByteOrder) {
  // Written by scripts/make-metadata-fixtures.sh with exiftool, ImageMagick and cwebp.
  const std::pair<const char*, std::string_view> cases[] = {
      {"exif/be.jpg", kBigEndian},    {"exif/le.jpg", kLittleEndian},
      {"exif/be.png", kBigEndian},    {"exif/le.png", kLittleEndian},
      {"exif/be.webp", kBigEndian},   {"exif/le.webp", kLittleEndian},  // IFD0 at 16, not 8
      {"exif/le.tif", kLittleEndian}, {"exif/after_idat.png", kBigEndian},  // eXIf after the image data
      {"exif/spaced.jpg", "0011 2233 4455 6677 8899 aabb ccdd eeff"},     // trimmed, inner spaces kept
      {"exif/both.jpg", "0123456789abcdef0123456789abcdef"},              // the XMP description wins
  };
  for (const auto& [name, expected] : cases) {
    const auto found = extractDescriptionFromMetadata(testing::fixture(name));
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(*found, expected) << name;
  }
  // No EXIF at all, and EXIF without a description.
  EXPECT_FALSE(findExifImageDescription(testing::fixture("nodesc.png")).has_value());
  EXPECT_FALSE(extractDescriptionFromMetadata(testing::fixture("genesis.jpg")).has_value());
}

// A little TIFF structure by hand: header, then IFD0 wherever `directoryAt` says.
std::string tiff(bool bigEndian, std::uint32_t directoryAt, std::uint16_t count, std::uint16_t tag, std::uint16_t type,
                 std::uint32_t length, std::uint32_t valueAt, std::string_view tail) {
  auto put = [&](std::string& out, std::uint32_t value, int width) {
    for (int k = 0; k < width; ++k) {
      const int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
      out += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  std::string out = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  put(out, directoryAt, 4);
  out.resize(directoryAt, 'p');  // "pixels" before the directory
  put(out, count, 2);
  put(out, tag, 2);
  put(out, type, 2);
  put(out, length, 4);
  put(out, valueAt, 4);
  return out + std::string(tail);
}

TEST(ExifDescriptionTest, TheIfdWalkChecksEveryOffsetAndCount) {
  const std::string value = std::string(kBigEndian) + '\0';
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"IFD0 after the pixels, big-endian", tiff(true, 40, 1, 0x010E, 2, 33, 54, value), kBigEndian},
      {"IFD0 after the pixels, little-endian", tiff(false, 40, 1, 0x010E, 2, 33, 54, value), kBigEndian},
      {"a value of four bytes stands in the entry", tiff(false, 8, 1, 0x010E, 2, 4, 0x00636261, ""), "abc"},
      {"the value runs past the end", tiff(false, 8, 1, 0x010E, 2, 34, 22, value), std::nullopt},
      {"the value offset is past the end", tiff(false, 8, 1, 0x010E, 2, 33, 0xFFFFFFF0u, value), std::nullopt},
      {"more entries than the data holds", tiff(false, 8, 5, 0x010E, 2, 33, 22, value), std::nullopt},
      {"IFD0 offset past the end", tiff(false, 8, 1, 0x010E, 2, 33, 22, value).replace(4, 4, "\xFF\xFF\xFF\x7F"),
       std::nullopt},
      {"not ASCII", tiff(false, 8, 1, 0x010E, 3, 33, 22, value), std::nullopt},
      {"another tag", tiff(false, 8, 1, 0x010F, 2, 33, 22, value), std::nullopt},
      {"no entries", tiff(false, 8, 0, 0, 0, 0, 0, ""), std::nullopt},
      {"cut inside the header", "II*\0\x08", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readTiffAsciiField(c.bytes, kTiffImageDescription), c.expected) << c.what;
  }
}

TEST(ExifDescriptionTest, AHeifExifItemGivesWhereItsTiffDataBegins) {
  using namespace std::string_literals;
  const std::string tiff = testing::tiffWithDescription(kBigEndian);
  const std::string exifHeader = "Exif\0\0"s;
  auto offset = [](std::uint32_t value) { return testing::bigEndian(value, 4); };
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {offset(0) + tiff, kBigEndian},                                    // as heif-enc writes it
      {offset(6) + exifHeader + tiff, kBigEndian},                       // as exiftool writes it
      {offset(0) + exifHeader + tiff, kBigEndian},                       // the header where the offset says TIFF
      {offset(4) + "junk" + tiff, kBigEndian},                           // any offset inside the item
      {offset(6) + "junk" + tiff, std::nullopt},                         // an offset to no TIFF header
      {offset(static_cast<std::uint32_t>(tiff.size()) + 1) + tiff, std::nullopt},  // past the item
      {offset(0xFFFFFFFF) + tiff, std::nullopt},
      {"\0\0\0"s, std::nullopt},                                         // no room for the offset
  };
  for (const auto& [item, expected] : cases) {
    EXPECT_EQ(findExifImageDescription(testing::heifWithItem("Exif", item)), expected) << item.size();
  }
  // The same item in a file of no HEIF brand, or as an item of another type.
  std::string video = testing::heifWithItem("Exif", offset(0) + tiff);
  video.replace(8, 4, "isom");
  video.replace(16, 8, "mp41mp42");
  EXPECT_EQ(findExifImageDescription(video), std::nullopt);
  EXPECT_EQ(findExifImageDescription(testing::heifWithItem("mime", offset(0) + tiff)), std::nullopt);
}

TEST(ExifDescriptionTest, TextPatternsKeepTheirPrecedence) {
  // A textual ImageDescription line before binary EXIF with another value:
  // the text pattern answers, as it always has.
  std::string image = testing::fixture("exif/be.jpg");
  image.insert(2, "ImageDescription : ffffffffffffffffffffffffffffffff\n");
  EXPECT_EQ(extractDescriptionFromMetadata(image).value_or("none"), "ffffffffffffffffffffffffffffffff");
}

}  // namespace
}  // namespace nft
