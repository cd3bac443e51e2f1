/*
 * Builds PNG bytes holding text chunks of each kind and reads them back the way a caller would.
 * PngTextWalker yields the text chunks in file order, and readPngText unpacks each one through a
 * single shared BoundedInflater. A chunk the walker passes over never shows up in the result. A
 * chunk it yields but whose text cannot be read shows up with "(unreadable)". The first test
 * compares the whole list against the expected one, and the second only checks that each fixture
 * contains its expected entry.
 */
#include "image/containers/png_text.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "support/chain_maker.h"
#include "support/png_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;
using testing::pngChunk;

// One row of what readAll records for each chunk the walker yields: the chunk type, the keyword,
// whether the chunk claims compression, and the text.
struct ReadText {
  std::string type;
  std::string keyword;
  bool compressed;
  std::string text;  // as readPngText gives it; "(unreadable)" when it gives nothing
};

// EXPECT_EQ on vectors of rows and std::find in the fixture test both depend on this
// member-by-member equality.
bool operator==(const ReadText& a, const ReadText& b) {
  return a.type == b.type && a.keyword == b.keyword && a.compressed == b.compressed && a.text == b.text;
}

// Lets gtest print a mismatched row as type, quoted keyword and text, instead of raw bytes.
void PrintTo(const ReadText& t, std::ostream* os) {
  *os << t.type << " '" << t.keyword << "' " << (t.compressed ? "compressed " : "") << "'" << t.text << "'";
}

// The same inflater is reused for every chunk, so rows come out in file order and no inflater
// state is created per chunk.
std::vector<ReadText> readAll(std::string_view png) {
  std::vector<ReadText> all;
  BoundedInflater inflater;
  PngTextWalker walker(png);
  // The loop ends when next() gives no chunk; a malformed chunk is skipped by the walker and does
  // not end the loop.
  while (const auto text = walker.next()) {
    const auto content = readPngText(*text, inflater);
    all.push_back({std::string(text->chunk.type), std::string(text->keyword), text->compressed,
                   content ? std::string(*content) : "(unreadable)"});
  }
  return all;
}

// Of fourteen chunks, seven rows are expected. IHDR and IDAT are not text chunks. Five malformed
// ones are passed over: an unknown zTXt method, iTXt flag 2, a compressed iTXt with method 1, an
// iTXt with no end to its translated keyword, and a tEXt with no keyword end. "bad stream" is
// yielded but cannot be inflated, and the tEXt after IDAT is still read.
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

// readPngText keeps the 200 trailing spaces of the compressed fixtures; only the description
// search trims them.
TEST(PngTextTest, ReadsWhatExiftoolAndImageMagickWrote) {
  const std::string padding(200, ' ');
  const std::pair<const char*, ReadText> cases[] = {
      {"png_text/description.png", {"tEXt", "Description", false, "1a2b3c4d5e6f708192a3b4c5d6e7f809"}},
      {"png_text/description_z.png", {"zTXt", "Description", true, "2b3c4d5e6f708192a3b4c5d6e7f8091a" + padding}},
      {"png_text/description_itxt.png", {"iTXt", "Description", true, "3c4d5e6f708192a3b4c5d6e7f8091a2b" + padding}},
  };
  for (const auto& [name, expected] : cases) {
    const auto all = readAll(testing::fixture(name));
    // std::find is used rather than an exact comparison because a fixture may hold other text
    // chunks as well.
    EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << name;
  }
}

}  // namespace
}  // namespace nft
