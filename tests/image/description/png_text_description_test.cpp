#include "image/description/png_text_description.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "image/containers/png_text.h"
#include "image/description/description_metadata.h"
#include "support/hex.h"
#include "support/png_builder.h"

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

}  // namespace
}  // namespace nft
