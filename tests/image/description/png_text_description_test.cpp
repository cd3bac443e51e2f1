#include "image/description/png_text_description.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "image/containers/png_text.h"
#include "image/description/description_metadata.h"
#include "support/hex.h"
#include "support/png_builder.h"
#include "support/tiff_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;
using testing::pngChunk;

TEST(PngTextDescriptionTest, NamesTheFormsOfXmpInTextChunks) {
  const std::string z = testing::deflateText("<x:xmpmeta/>");
  const std::pair<std::string, PngXmpForm> cases[] = {
      {pngChunk("iTXt", "XML:com.adobe.xmp\0\0\0\0\0<x:xmpmeta/>"s), PngXmpForm::kPlain},
      {pngChunk("iTXt", "XML:com.adobe.xmp\0\1\0\0\0"s + z), PngXmpForm::kCompressed},
      {pngChunk("zTXt", "XML:com.adobe.xmp\0\0"s + z), PngXmpForm::kCompressed},
      {pngChunk("tEXt", "XML:com.adobe.xmp\0<x:xmpmeta/>"s), PngXmpForm::kTextChunk},
      {pngChunk("tEXt", "Raw profile type xmp\0\nxmp\n0\n"s), PngXmpForm::kRawProfile},
      {pngChunk("tEXt", "Raw profile type exif\0\nexif\n0\n"s), PngXmpForm::kNone},
      {pngChunk("tEXt", "Description\0words"s), PngXmpForm::kNone},
  };
  for (const auto& [chunk, form] : cases) {
    const std::string png = testing::pngWith({chunk});
    PngTextWalker walker(png);
    const auto text = walker.next();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(pngXmpForm(*text), form) << text->keyword;
  }
}

TEST(PngTextDescriptionTest, ABombOfCompressedChunksSpendsTheFileBudgetAndNoMore) {
  // 64 chunks, each a stream of about 17 KiB that would inflate to 17 MiB:
  // about a GiB in all, were nothing bounded.
  const std::string bomb = testing::zerosBomb(17);
  const std::string hex = "00112233445566778899aabbccddeeff";
  std::vector<std::string> chunks;
  for (int k = 0; k < 32; ++k) chunks.push_back(pngChunk("zTXt", "Raw profile type xmp\0\0"s + bomb));
  for (int k = 0; k < 32; ++k) chunks.push_back(pngChunk("zTXt", "Description\0\0"s + bomb));
  chunks.push_back(pngChunk("zTXt", "Description\0\0"s + testing::deflateText(hex)));

  // Once the budget is spent, compressed text is no longer read, but plain text still is.
  BoundedInflater inflater;
  bool sawCandidate = false;
  visitPngTextCandidates(testing::pngWith(chunks), inflater, [&](const DescriptionCandidate&) {
    sawCandidate = true;
    return false;
  });
  EXPECT_FALSE(sawCandidate);
  EXPECT_EQ(inflater.remaining(), 0u);
  EXPECT_EQ(inflater.bufferCapacity(), kInflateLimitPerStream);
  chunks.push_back(pngChunk("tEXt", "Description\0"s + hex));
  EXPECT_EQ(extractDescriptionFromMetadata(testing::pngWith(chunks)).value_or("none"), hex);
}

// ImageMagick's raw profile of `packet`, padded with line ends (which
// follow the last pair and are ignored) to `size` bytes of text.
std::string rawProfileText(const std::string& packet, std::size_t size) {
  std::string text = "\nxmp\n" + std::to_string(packet.size()) + "\n" + testing::toHex(packet);
  text.resize(size, '\n');
  return text;
}

TEST(PngTextDescriptionTest, ARawProfileStoredUncompressedIsHeldToTheBoundsOfAnInflatedOne) {
  // Decoding a profile costs memory whether its hex text was stored or
  // inflated: a stored one is read, refused and charged exactly as the
  // same text inflated would be.
  const std::string hex = "00112233445566778899aabbccddeeff";
  const std::string text = rawProfileText(
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + hex + "</rdf:li></rdf:Alt></dc:description>", 1024);
  const std::string z = testing::deflateText(text);
  const std::pair<const char*, std::string> forms[] = {
      {"tEXt", pngChunk("tEXt", "Raw profile type xmp\0"s + text)},
      {"iTXt", pngChunk("iTXt", "Raw profile type xmp\0\0\0\0\0"s + text)},
      {"zTXt", pngChunk("zTXt", "Raw profile type xmp\0\0"s + z)},
      {"compressed iTXt", pngChunk("iTXt", "Raw profile type xmp\0\1\0\0\0"s + z)},
  };
  struct Case {
    const char* what;
    std::size_t budget;
    std::size_t limitPerChunk;
    bool found;
    std::size_t left;
  };
  const Case cases[] = {
      {"exactly the limit, within the budget", 4096, 1024, true, 3072},
      {"one byte over the limit", 4096, 1023, false, 3073},
      {"more than the budget has left", 1000, 1024, false, 0},
  };
  for (const Case& c : cases) {
    for (const auto& [form, chunk] : forms) {
      SCOPED_TRACE(std::string(c.what) + ", " + form);
      BoundedInflater inflater(c.budget, c.limitPerChunk);
      bool found = false;
      visitPngTextCandidates(testing::pngWith({chunk}), inflater, [&](const DescriptionCandidate& candidate) {
        found = found || candidate.text == hex;
        return false;
      });
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(inflater.remaining(), c.left);
    }
  }
}

// A raw profile of `bytes` named `name`, its length laid out as `length`
// gives it ("%zu" standing for the digits).
std::string rawProfile(std::string_view name, const std::string& bytes, std::string length = "%zu\n") {
  length.replace(length.find("%zu"), 3, std::to_string(bytes.size()));
  return "\n" + std::string(name) + "\n" + length + testing::toHex(bytes) + "\n";
}

std::string xmpPacket(std::string_view description) {
  return "<x:xmpmeta><dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + std::string(description) +
         "</rdf:li></rdf:Alt></dc:description></x:xmpmeta>";
}

std::string shortNameOf(DescriptionField field) {
  if (field == DescriptionField::kXmpDescription) return "XMP";
  if (field == DescriptionField::kXmpDefaultEntry) return "entry";
  if (field == DescriptionField::kImageDescriptionText) return "text";
  if (field == DescriptionField::kExifImageDescription) return "EXIF";
  if (field == DescriptionField::kPngDescriptionText) return "PNG";
  return "other";
}

TEST(PngTextDescriptionTest, EveryPlaceIsHandedOverInTheSearchOrder) {
  // Every place a PNG may hold a description, the chunks in an order of
  // their own: the search hands them over in its order, whatever the file's.
  const std::string tiff = testing::tiffWithDescription("binary eXIf");
  const std::string png = testing::pngWith({
      pngChunk("zTXt", "Raw profile type exif\0\0"s + testing::deflateText(rawProfile("exif", "Exif\0\0"s +
                                                                          testing::tiffWithDescription("raw exif")))),
      pngChunk("tEXt", "Raw profile type xmp\0"s + rawProfile("generic profile", xmpPacket("padded raw"), "    %zu \n")),
      pngChunk("tEXt", "Description\0"s + "  description text "),
      pngChunk("tEXt", "Raw profile type APP1\0"s + rawProfile("APP1", testing::tiffWithDescription("raw APP1", false))),
      pngChunk("zTXt", "Raw profile type xmp\0\0"s + testing::deflateText(rawProfile("xmp", xmpPacket("raw")))),
      pngChunk("eXIf", tiff),
      pngChunk("iTXt", "XML:com.adobe.xmp\0\0\0\0\0"s + xmpPacket("plain")),
      pngChunk("iTXt", "XML:com.adobe.xmp\0\1\0\0\0"s + testing::deflateText(xmpPacket("compressed"))),
  });
  std::vector<std::string> seen;
  visitDescriptionCandidates(png, [&](const DescriptionCandidate& candidate) {
    const std::string where = candidate.chunk ? std::string(candidate.chunk->keyword) : "file";
    seen.push_back(shortNameOf(candidate.field) + " " + where + ": " + std::string(candidate.text));
    return false;
  });
  const std::vector<std::string> expected = {
      "XMP file: plain",  // the text patterns over the file's own bytes
      "entry file: plain",
      "EXIF file: binary eXIf",
      "XMP Raw profile type xmp: raw",  // XMP compressed or encoded, chunk by chunk
      "entry Raw profile type xmp: raw",
      "XMP XML:com.adobe.xmp: compressed",
      "entry XML:com.adobe.xmp: compressed",
      "PNG Description: description text",
      "XMP Raw profile type xmp: padded raw",  // raw XMP whose length is padded
      "entry Raw profile type xmp: padded raw",
      "EXIF Raw profile type exif: raw exif",  // EXIF as raw profiles, chunk by chunk
      "EXIF Raw profile type APP1: raw APP1",
  };
  EXPECT_EQ(seen, expected);
}

TEST(PngTextDescriptionTest, RawExifProfilesHoldEXIFWithOrWithoutItsHeader) {
  const std::string hex = "00112233445566778899aabbccddeeff";
  const std::string tiff = testing::tiffWithDescription(hex);
  struct Case {
    const char* what;
    std::string keyword;
    std::string profile;
    bool found;
  };
  const Case cases[] = {
      {"the Exif header and TIFF data, as exiv2 writes them", "Raw profile type exif", "Exif\0\0"s + tiff, true},
      {"TIFF data alone", "Raw profile type exif", tiff, true},
      {"the keyword older ImageMagick wrote", "Raw profile type APP1", "Exif\0\0"s + tiff, true},
      {"TIFF data little-endian", "Raw profile type APP1", testing::tiffWithDescription(hex, false), true},
      {"something before the Exif header", "Raw profile type exif", "\0\0Exif\0\0"s + tiff, false},
      {"the Exif header alone", "Raw profile type exif", "Exif\0\0"s, false},
      {"a profile of another kind", "Raw profile type iptc", "Exif\0\0"s + tiff, false},
      {"a keyword of another case", "Raw profile type EXIF", "Exif\0\0"s + tiff, false},
  };
  for (const Case& c : cases) {
    const std::string text = rawProfile("exif", c.profile);
    const std::pair<const char*, std::string> forms[] = {
        {"tEXt", pngChunk("tEXt", c.keyword + '\0' + text)},
        {"zTXt", pngChunk("zTXt", c.keyword + "\0\0"s + testing::deflateText(text))},
        {"iTXt", pngChunk("iTXt", c.keyword + "\0\0\0\0\0"s + text)},
    };
    for (const auto& [form, chunk] : forms) {
      const auto found = extractDescriptionFromMetadata(testing::pngWith({chunk}));
      EXPECT_EQ(found.value_or("none"), c.found ? hex : "none") << c.what << ", " << form;
    }
  }
}

TEST(PngTextDescriptionTest, APaddedProfileIsReadAgainOnlyWhereThereIsOne) {
  // A raw XMP profile is read once; one whose length is padded is passed
  // over at first, then read again after the Description texts, both times
  // within the bounds of the file: at most twice its text in all.
  const std::string hex = "00112233445566778899aabbccddeeff";
  auto chunkOf = [&](std::string_view length) {
    std::string text = rawProfile("xmp", xmpPacket(hex), std::string(length));
    text.resize(1024, '\n');
    return pngChunk("tEXt", "Raw profile type xmp\0"s + text);
  };
  const std::pair<std::string, std::size_t> cases[] = {{"%zu\n", 3072}, {"%zu \n", 2048}};
  for (const auto& [length, left] : cases) {
    BoundedInflater inflater(4096, 1024);
    bool found = false;
    visitPngTextCandidates(testing::pngWith({chunkOf(length)}), inflater, [&](const DescriptionCandidate& candidate) {
      found = found || candidate.text == hex;
      return false;
    });
    EXPECT_TRUE(found) << length;
    EXPECT_EQ(inflater.remaining(), left) << length;
  }
}

}  // namespace
}  // namespace nft
