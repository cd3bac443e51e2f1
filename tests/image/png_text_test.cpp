#include "image/containers/png_text.h"

#include <gtest/gtest.h>

#include "image/description/description_metadata.h"
#include "image/description/png_text_description.h"
#include "image/description/raw_profile.h"
#include "support/chain_maker.h"
#include "support/hex.h"
#include "support/png_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;
using testing::pngChunk;

struct ReadText {
  std::string type;
  std::string keyword;
  bool compressed;
  std::string text;  // as readPngText gives it; "(unreadable)" when it gives nothing
};

bool operator==(const ReadText& a, const ReadText& b) {
  return a.type == b.type && a.keyword == b.keyword && a.compressed == b.compressed && a.text == b.text;
}

void PrintTo(const ReadText& t, std::ostream* os) {
  *os << t.type << " '" << t.keyword << "' " << (t.compressed ? "compressed " : "") << "'" << t.text << "'";
}

std::vector<ReadText> readAll(std::string_view png) {
  std::vector<ReadText> all;
  BoundedInflater inflater;
  PngTextWalker walker(png);
  while (const auto text = walker.next()) {
    const auto content = readPngText(*text, inflater);
    all.push_back({std::string(text->chunk.type), std::string(text->keyword), text->compressed,
                   content ? std::string(*content) : "(unreadable)"});
  }
  return all;
}

TEST(PngTextTest, ReadsEachKindOfTextChunkAndPassesOverMalformedOnes) {
  const std::string z = testing::deflateText("abc");
  const std::string png = testing::pngWith({
      pngChunk("IHDR", std::string(13, '\0')),
      pngChunk("tEXt", "Description\0abc"s),
      pngChunk("zTXt", "k\0\0"s + z),
      pngChunk("zTXt", "method 1\0\1"s + z),                     // unknown method: passed over
      pngChunk("iTXt", "k\0\0\0en\0Beschreibung\0abc"s),
      pngChunk("iTXt", "k\0\1\0\0\0"s + z),
      pngChunk("iTXt", "plain, method ignored\0\0\1\0\0abc"s),
      pngChunk("iTXt", "flag 2\0\2\0\0\0abc"s),                  // no such flag: passed over
      pngChunk("iTXt", "compressed, method 1\0\1\1\0\0"s + z),   // passed over
      pngChunk("iTXt", "no translated keyword end\0\0\0en\0abc"s),  // passed over
      pngChunk("tEXt", "no keyword end"),                        // passed over
      pngChunk("zTXt", "bad stream\0\0\x78\x9c\xff"s),
      pngChunk("IDAT", "\0"s),
      pngChunk("tEXt", "after the image data\0abc"s),
  });
  const std::vector<ReadText> expected = {
      {"tEXt", "Description", false, "abc"},
      {"zTXt", "k", true, "abc"},
      {"iTXt", "k", false, "abc"},
      {"iTXt", "k", true, "abc"},
      {"iTXt", "plain, method ignored", false, "abc"},
      {"zTXt", "bad stream", true, "(unreadable)"},
      {"tEXt", "after the image data", false, "abc"},
  };
  EXPECT_EQ(readAll(png), expected);
}

TEST(PngTextTest, ReadsWhatExiftoolAndImageMagickWrote) {
  const std::string padding(200, ' ');
  const std::pair<const char*, ReadText> cases[] = {
      {"png_text/description.png", {"tEXt", "Description", false, "1a2b3c4d5e6f708192a3b4c5d6e7f809"}},
      {"png_text/description_z.png", {"zTXt", "Description", true, "2b3c4d5e6f708192a3b4c5d6e7f8091a" + padding}},
      {"png_text/description_itxt.png", {"iTXt", "Description", true, "3c4d5e6f708192a3b4c5d6e7f8091a2b" + padding}},
  };
  for (const auto& [name, expected] : cases) {
    const auto all = readAll(testing::fixture(name));
    EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << name;
  }
}

TEST(RawProfileTest, DecodesImageMagicksHexFormOnly) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"\nxmp\n       5\n68656c6c6f\n", "hello"},
      {"\nxmp\n5\n68656C6C6F", "hello"},                     // upper-case digits, no spaces
      {"\nxmp\n       5\n6865\n6c6c\n 6f\n", "hello"},        // across lines
      {"\nxmp\n       2\n68656c6c6f\n", "he"},                // what follows the length is ignored
      {"\nxmp\n       0\n", ""},
      {"\nxmp\n       6\n68656c6c6f\n", std::nullopt},        // fewer digits than the length says
      {"\nxmp\n       5\n68656c6c6g\n", std::nullopt},        // not a hex digit
      {"\nxmp\n       5\n68656c6c6\n", std::nullopt},         // an odd digit out
      {"xmp\n       5\n68656c6c6f\n", std::nullopt},          // no line end first
      {"\n\n       5\n68656c6c6f\n", std::nullopt},           // no name
      {"\nxmp\n        \n68656c6c6f\n", std::nullopt},        // no length
      {"\nxmp\n       5 \n68656c6c6f\n", std::nullopt},       // the length line holds more
      {"\nxmp\n99999999999999999999999\n68\n", std::nullopt},  // a length past any size
      {"\nxmp\n4294967296\n6865\n", std::nullopt},             // more than the digits could hold
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decodeRawProfile(text), expected) << text;
}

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
