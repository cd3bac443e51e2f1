#include "image/description/description_metadata.h"

#include <gtest/gtest.h>
#include <random>

#include "image/description/original_image.h"
#include "support/chain_maker.h"
#include "support/png_builder.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using namespace std::string_literals;

constexpr std::string_view kHex = "0123456789abcdef0123456789ABCDEF";
const std::string kNotFound = "no valid hex description found in EXIF or XMP description fields";

std::string xmpDescription(std::string_view entry, std::string_view quote = "\"",
                           std::string_view gap = "\n   ") {
  return "<dc:description>" + std::string(gap) + "<rdf:Alt>" + std::string(gap) +
         "<rdf:li xml:lang=" + std::string(quote) + "x-default" + std::string(quote) + ">" +
         std::string(entry) + "</rdf:li>" + std::string(gap) + "</rdf:Alt></dc:description>";
}

// Bytes that stand around a metadata packet in a real file.
const std::string kBinaryBefore = "\xFF\xD8\xFF\xE1\x00\x10\x00\xFF\xFE<\x80:"s;
const std::string kBinaryAfter = "\x00\xC3\x28\xFF\xD9"s;

struct SearchCase {
  std::string label;
  std::string image;
  std::string found;  // empty: no description
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.label; }


class DescriptionSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DescriptionSearchTest, FindsTheDescriptionOrFails) {
  const SearchCase& c = GetParam();
  const auto description = extractDescriptionFromMetadata(c.image);
  if (c.found.empty()) {
    ASSERT_FALSE(description.has_value()) << *description;
    EXPECT_EQ(description.error(), kNotFound);
  } else {
    ASSERT_TRUE(description.has_value()) << description.error();
    EXPECT_EQ(*description, c.found);
  }
}

TEST(FindLeadTest, FindsTheFirstPlaceAsAPlainSearchDoes) {
  // Every lead at every place of texts around the sixteen bytes compared at
  // once, a second copy after it, and near misses that share its first and
  // last bytes.
  for (std::size_t k = 0; k < kTextPatternCount; ++k) {
    const std::string_view lead = textPatternLead(k);
    std::string nearMiss(lead);
    nearMiss[lead.size() / 2] ^= 1;
    for (const std::size_t size : {0, 5, 16, 17, 31, 33, 48, 70}) {
      std::string text(size, '\0');
      for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 37 + k);
      for (std::size_t at = 0; at + lead.size() <= size || at == 0; ++at) {
        std::string planted = text;
        if (at + nearMiss.size() <= size) planted.replace(at, nearMiss.size(), nearMiss);
        if (at + 1 + lead.size() <= size) planted.replace(at + 1, lead.size(), lead);
        if (size >= 2 * lead.size() + 2) planted.replace(size - lead.size(), lead.size(), lead);
        EXPECT_EQ(findLead(planted, lead), planted.find(lead)) << lead << " in " << size << " bytes at " << at;
        if (at + lead.size() > size) break;
      }
    }
  }
  // Texts of few letters, where first and last bytes often match by chance,
  // and leads of every length.
  std::mt19937 generator(11);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t letters = 1 + generator() % 3;
    const auto text = [&](std::size_t size) {
      std::string made(size, 'a');
      for (char& c : made) c = static_cast<char>('a' + generator() % letters);
      return made;
    };
    const std::string haystack = text(generator() % 80);
    const std::string needle = text(1 + generator() % 20);
    ASSERT_EQ(findLead(haystack, needle), haystack.find(needle)) << needle << " in " << haystack;
  }
}

// The run scans each image for the patterns' leads as its pieces go by and
// starts the search there: at any cut into pieces, a lead found across a
// cut included, each is found where it first occurs, and the answer is the
// same as the search of the whole.
TEST_P(DescriptionSearchTest, LeadsScannedInPiecesGiveTheSameAnswer) {
  const SearchCase& c = GetParam();
  const auto whole = extractDescriptionFromMetadata(c.image);
  for (const std::size_t pieceSize : {1, 2, 7, 16, 17, 18, 64, 4096}) {
    SCOPED_TRACE("pieces of " + std::to_string(pieceSize));
    TextPatternLeads leads;
    for (std::size_t offset = 0; offset < c.image.size(); offset += pieceSize) {
      leads.scan(std::string_view(c.image).substr(offset, pieceSize));
    }
    ASSERT_EQ(leads.scanned(), c.image.size());
    for (std::size_t k = 0; k < kTextPatternCount; ++k) {
      EXPECT_EQ(leads.earliest(k), c.image.find(textPatternLead(k))) << textPatternLead(k);
    }
    EXPECT_EQ(extractDescriptionFromMetadata(c.image, &leads), whole);
  }
}

const std::string kHexString(kHex);
const std::string kGrouped = "0123 4567 89ab cdef 0123 4567 89ab cdef";

INSTANTIATE_TEST_SUITE_P(
    Images, DescriptionSearchTest,
    ::testing::Values(
        SearchCase{"xmp_double_quotes", kBinaryBefore + xmpDescription(kHex) + kBinaryAfter, kHexString},
        SearchCase{"xmp_single_quotes", xmpDescription(kHex, "'"), kHexString},
        SearchCase{"xmp_tight", xmpDescription(kHex, "\"", ""), kHexString},
        SearchCase{"xmp_crlf_tabs", xmpDescription(kHex, "\"", "\r\n\t\t"), kHexString},
        SearchCase{"grouped_digits_kept_as_found", xmpDescription(kGrouped), kGrouped},
        SearchCase{"entry_padded_with_spaces", xmpDescription("  \n" + kHexString + "\t "), kHexString},
        SearchCase{"unicode_spaces_trimmed",
                   xmpDescription("\xC2\xA0\xE2\x80\x83" + kHexString + "\xE3\x80\x80\xC2\x85"), kHexString},
        SearchCase{"second_pattern_when_description_has_attributes",
                   "<dc:description rdf:parseType=\"x\"><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                       kHexString + "</rdf:li></rdf:Alt></dc:description>",
                   kHexString},
        SearchCase{"first_pattern_wins_over_earlier_title",
                   "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>fedcba9876543210fedcba9876543210"
                   "</rdf:li></rdf:Alt></dc:title>" + xmpDescription(kHex),
                   kHexString},
        SearchCase{"exif_text", "ImageDescription : " + kHexString + "\nMake : x\n", kHexString},
        SearchCase{"exif_text_with_nul_before", "junk\x00\x01ImageDescription\x00\x05:  "s + kHexString + "\x00"s,
                   kHexString},
        SearchCase{"exif_when_xmp_entry_invalid",
                   xmpDescription("not hex") + "ImageDescription: " + kHexString + "\r\n", kHexString},
        SearchCase{"exif_when_xmp_entry_has_invalid_utf8",
                   xmpDescription(kHexString + "\xFF") + "ImageDescription: " + kHexString + "\r\n", kHexString},
        SearchCase{"digits_31", xmpDescription(kHex.substr(1)), ""},
        SearchCase{"digits_33", xmpDescription(kHexString + "0"), ""},
        SearchCase{"letter_g", xmpDescription(kHexString.substr(1) + "g"), ""},
        SearchCase{"tab_inside", xmpDescription(kHexString.substr(0, 16) + "\t" + kHexString.substr(16)), ""},
        SearchCase{"nul_inside", xmpDescription(kHexString.substr(0, 16) + "\x00"s + kHexString.substr(16)), ""},
        SearchCase{"invalid_utf8_at_the_end", xmpDescription(kHexString + "\xC2"), ""},
        // Only the leftmost match of each pattern counts.
        SearchCase{"leftmost_only",
                   xmpDescription("A sunset over the bay") +
                       "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">" + kHexString +
                       "</rdf:li></rdf:Alt></dc:rights>",
                   ""},
        SearchCase{"exif_joins_the_next_line", "ImageDescription : " + kHexString + "\nDate: 2024\n", ""},
        SearchCase{"exif_group_gives_back_spaces", "ImageDescription:" + std::string(40, ' ') + kHexString, kHexString},
        SearchCase{"exif_needs_32", "ImageDescription: " + kHexString.substr(2) + "\n", ""},
        SearchCase{"plain_image_data", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\xFF\xD9"s, ""},
        SearchCase{"empty", "", ""}),
    [](const auto& info) { return info.param.label; });

TEST(DescriptionSearchTest, FallsBackToPngTextChunksAsExiftoolAndImageMagickWriteThem) {
  // Written by scripts/make-metadata-fixtures.sh; each holds its own description.
  constexpr std::string_view kText = "1a2b3c4d5e6f708192a3b4c5d6e7f809";
  constexpr std::string_view kRaw = "4d5e6f708192a3b4c5d6e7f8091a2b3c";
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"png_text/description.png", kText},                                 // exiftool -PNG:Description=
      {"png_text/description_z.png", "2b3c4d5e6f708192a3b4c5d6e7f8091a"},  // exiftool -z: zTXt, padding trimmed
      {"png_text/description_itxt.png", "3c4d5e6f708192a3b4c5d6e7f8091a2b"},  // compressed iTXt with a language
      {"png_text/raw_ztxt.png", kRaw},    // ImageMagick's convert of a described JPEG
      {"png_text/raw_text.png", kRaw},    // the same with -compress none: tEXt
      {"png_text/raw_itxt.png", kRaw},    // the raw profile as iTXt
      {"png_text/xmp_z.png", kRaw},       // the packet as compressed iTXt
      {"png_text/two_packets.png", kRaw},  // the plain packet's first entry is a title, not hex
      {"png_text/raw_and_text.png", kRaw},  // XMP before a PNG Description text
      {"png_text/exif_and_text.png", "00112233445566778899aabbccddeeff"},  // EXIF before it too
      {"png_text/caption.png", std::nullopt},  // "Harbour at dusk"
      {"png_text/rating_raw_ztxt.png", std::nullopt},
      {"png_text/rating_xmp_z.png", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    const auto found = extractDescriptionFromMetadata(testing::fixture(name));
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, expected) << name;
  }
}

TEST(DescriptionSearchTest, ReadsThePlacesExiv2GraphicsMagickAndHeifToolsWrite) {
  // Written by scripts/make-metadata-fixtures.sh. The comment over each
  // group shows what `exiftool -G1 -s` prints of it.
  constexpr std::string_view kExiv2 = "5e6f708192a3b4c5d6e7f8091a2b3c4d";
  constexpr std::string_view kGm = "6f708192a3b4c5d6e7f8091a2b3c4d5e";
  constexpr std::string_view kHeif = "708192a3b4c5d6e7f8091a2b3c4d5e6f";
  constexpr std::string_view kText = "1a2b3c4d5e6f708192a3b4c5d6e7f809";
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      // [IFD0]          ImageDescription                : 5e6f708192a3b4c5d6e7f8091a2b3c4d
      {"png_text/exiv2_exif.png", kExiv2},     // exiv2 -M"set Exif.Image.ImageDescription ...": zTXt 'Raw profile type exif'
      {"png_text/raw_exif_itxt.png", kExiv2},  // exiv2's profile as an iTXt chunk
      {"png_text/raw_app1_text.png", kExiv2},  // exiv2's profile as a tEXt chunk 'Raw profile type APP1'
      // [IFD0]          ImageDescription                : Harbour at dusk
      {"png_text/exiv2_caption.png", std::nullopt},
      // [IFD0]          ImageDescription                : 5e6f708192a3b4c5d6e7f8091a2b3c4d
      // [PNG]           Description                     : 1a2b3c4d5e6f708192a3b4c5d6e7f809
      {"png_text/exiv2_exif_and_text.png", kText},  // the PNG Description text comes first
      // [ExifTool]      Warning                         : XMP_Profile is wrong size (should be 2020...20 bytes but is 2392)
      // (exiftool cannot read the packet, whose description is 6f708192a3b4c5d6e7f8091a2b3c4d5e)
      {"png_text/gm_raw_ztxt.png", kGm},  // gm convert described.jpg: length line "    2896 "
      {"png_text/gm_raw_text.png", kGm},  // the same with -compress none: tEXt
      // [PNG]           Description                     : 1a2b3c4d5e6f708192a3b4c5d6e7f809
      // [ExifTool]      Warning                         : XMP_Profile is wrong size (...)
      {"png_text/gm_raw_and_text.png", kText},  // the PNG Description text comes first
      // [IFD0]          ImageDescription                : 708192a3b4c5d6e7f8091a2b3c4d5e6f
      {"heif/heif_enc.heic", kHeif},   // heif-enc from a JPEG described by exiftool
      {"heif/heif_enc.avif", kHeif},   // heif-enc -A, the same
      {"heif/exiftool.avif", kHeif},   // exiftool -ImageDescription=... on an AVIF
      // [IFD0]          ImageDescription                : ffeeddccbbaa99887766554433221100
      {"heif/exiftool.heic", "ffeeddccbbaa99887766554433221100"},  // little-endian
      // [IFD0]          ImageDescription                : 00112233445566778899aabbccddeeff
      // [XMP-dc]        Description                     : 0123456789abcdef0123456789abcdef
      {"heif/both.heic", "0123456789abcdef0123456789abcdef"},  // the XMP description wins
      // [IFD0]          ImageDescription                : 00112233445566778899aabbccddeeff
      // [XMP-dc]        Description                     : Harbour at dusk
      {"heif/caption_exif.heic", "00112233445566778899aabbccddeeff"},  // a caption, then the EXIF beside it
      // (no description)
      {"heif/plain.heic", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    const auto found = extractDescriptionFromMetadata(testing::fixture(name));
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, expected) << name;
  }
}

TEST(DescriptionSearchTest, AChunkThatCannotBeUnpackedHoldsNoDescription) {
  const std::string hex = "00112233445566778899aabbccddeeff";
  const std::string stream = testing::deflateText(hex);
  const std::string packet = testing::deflateText(xmpDescription(hex));
  const std::pair<std::string, std::string> cases[] = {
      {"a stream cut short", stream.substr(0, stream.size() - 3)},
      {"a flipped byte", stream.substr(0, 5) + "\xFF" + stream.substr(6)},
      {"not deflated at all", hex},
  };
  for (const auto& [what, data] : cases) {
    const auto png = testing::pngWith({testing::pngChunk("zTXt", "Description\0\0"s + data),
                                       testing::pngChunk("iTXt", "XML:com.adobe.xmp\0\1\0\0\0"s + data)});
    EXPECT_FALSE(extractDescriptionFromMetadata(png).has_value()) << what;
  }
  // The same chunks, whole.
  EXPECT_EQ(extractDescriptionFromMetadata(
                testing::pngWith({testing::pngChunk("zTXt", "Description\0\0"s + stream)})).value_or(""),
            hex);
  EXPECT_EQ(extractDescriptionFromMetadata(
                testing::pngWith({testing::pngChunk("iTXt", "XML:com.adobe.xmp\0\1\0\0\0"s + packet)}))
                .value_or(""),
            hex);
}

TEST(OriginalImageTest, EveryFailureReadsAlike) {
  testing::TempDir dir;
  const std::string good = dir.write("good.jpg", kBinaryBefore + xmpDescription(kGrouped));
  const std::string bare = dir.write("bare.jpg", "\xFF\xD8\xFF\xD9");
  const std::string empty = dir.write("empty.jpg", "");

  const auto found = loadOriginalImage(good);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, kGrouped);
  for (const std::string& path : {bare, empty, dir.path(), dir.path("missing.jpg")}) {
    const auto failed = loadOriginalImage(path);
    ASSERT_FALSE(failed.has_value()) << path;
    EXPECT_EQ(failed.error().report, kInvalidOriginalImage);
    EXPECT_FALSE(failed.error().cause.empty());
  }
}

}  // namespace
}  // namespace nft
