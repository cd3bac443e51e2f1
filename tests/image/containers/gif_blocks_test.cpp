/*
 * Tests GifExtensionWalker, which steps past a GIF's screen descriptor, colour tables and images
 * and yields each extension with its label, offset, size and sub-blocks, and joinGifSubBlocks,
 * which joins sub-block data under a byte limit. The walk helper checks each extension's bounds
 * and collects what it saw, so a case lists only the labels expected before the walker stops.
 */
#include "image/containers/gif_blocks.h"

#include <gtest/gtest.h>

#include "support/chain_maker.h"

namespace nft {
namespace {

using namespace std::string_literals;

struct Seen {
  unsigned label;
  std::string data;  // the sub-blocks joined
};

std::vector<Seen> walk(std::string_view gif) {
  std::vector<Seen> seen;
  GifExtensionWalker walker(gif);
  while (const auto extension = walker.next()) {
    // Each extension lies inside the file, from its introducer to its terminator.
    EXPECT_LE(extension->offset + extension->size, gif.size());
    EXPECT_EQ(gif[extension->offset], '!');
    EXPECT_EQ(gif[extension->offset + extension->size - 1], '\0');
    // A join over the 1 MiB limit shows as "(too long)" instead of ending the walk.
    seen.push_back({extension->label, joinGifSubBlocks(extension->subBlocks, 1 << 20).value_or("(too long)")});
  }
  return seen;
}

// Packed byte 0x80 sets the global table flag with a size field of 0, giving 2^(0+1) = 2 entries
// of 3 bytes, the 6 bytes appended.
const std::string kScreen = "GIF89a\x02\x00\x02\x00\x80\x00\x00"s + std::string(6, '\x11');  // with a 2-entry table
// Packed byte 0x81 gives a local table of 2^(1+1) = 4 entries, 12 bytes; then come a minimum code
// size of 2, one 3-byte sub-block and its 0 terminator.
const std::string kImage = ",\0\0\0\0\x02\x00\x02\x00\x81"s + std::string(12, '\x22') + "\x02\x03\x01\x02\x03\x00"s;

TEST(GifBlocksTest, WalksTheExtensionsAroundImagesAndStopsAtWhatDoesNotHoldTogether) {
  const std::string comment = "!\xFE\x03" "abc" "\x02" "de" "\x00"s;
  const std::string control = "!\xF9\x04\x00\x00\x00\x00\x00"s;
  const struct {
    const char* label;
    std::string gif;
    std::vector<unsigned> labels;
  } cases[] = {
      {"a comment, an image, a control and a comment", kScreen + comment + kImage + control + comment + ";",
       {0xFE, 0xF9, 0xFE}},
      {"nothing after the trailer", kScreen + ";" + comment, {}},
      {"a sub-block that runs past the file", kScreen + comment + "!\xFE\x09" "abc"s, {0xFE}},
      {"no terminator", kScreen + comment + "!\xFE\x03" "abc"s, {0xFE}},
      {"an image whose colour table runs past the file", kScreen + ",\0\0\0\0\x02\x00\x02\x00\x87"s + comment, {}},
      {"an unknown block", kScreen + "\x07" + comment, {}},
      {"a screen colour table past the file", "GIF89a\x02\x00\x02\x00\x87\x00\x00"s + comment, {}},
      {"GIF87a", "GIF87a" + kScreen.substr(6) + comment, {0xFE}},
      {"not a GIF", "GIF88a" + kScreen.substr(6) + comment, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<unsigned> labels;
    for (const Seen& seen : walk(c.gif)) labels.push_back(seen.label);
    EXPECT_EQ(labels, c.labels);
  }
  EXPECT_EQ(walk(kScreen + comment + ";").front().data, "abcde");
}

TEST(GifBlocksTest, ReadsTheCommentsAndXmpThatToolsWrote) {
  // gifsicle and ImageMagick comments; exiftool's XMP application extension,
  // whose packet it writes as sub-blocks that a walker passes over whole.
  const auto comments = walk(testing::fixture("unread/gifsicle_comment.gif"));
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].data, "2ee90cd25f7571388969302cb948610a");
  const std::string advised = testing::fixture("unread/gifsicle_comment_advised.gif");
  GifExtensionWalker walker(advised);
  bool xmp = false;
  while (const auto extension = walker.next()) {
    if (extension->label == kGifApplicationLabel && firstGifSubBlock(*extension) == "XMP DataXMP") {
      xmp = std::string_view(advised).substr(extension->offset, extension->size).find("<dc:description>") !=
            std::string_view::npos;
    }
  }
  EXPECT_TRUE(xmp);
}

// The limit counts joined bytes: "abcde" is 5, so 5 passes, 4 gives nullopt, and empty input joins
// to an empty string even at a limit of 0.
TEST(GifBlocksTest, JoinsSubBlocksOnlyUpToTheLimit) {
  const std::string blocks = "\x03" "abc" "\x02" "de"s;
  EXPECT_EQ(joinGifSubBlocks(blocks, 5), "abcde");
  EXPECT_EQ(joinGifSubBlocks(blocks, 4), std::nullopt);
  EXPECT_EQ(joinGifSubBlocks("", 0), "");
}

}  // namespace
}  // namespace nft
