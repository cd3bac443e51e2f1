/*
 * Tests the checks that judge whether exiftool reaches text that other image tools wrote. The
 * first test feeds each raw-profile header in one table to two checks: one that follows exiftool's
 * header pattern and one that detects a length line padded with trailing white space. The second
 * runs fixture PNGs through rawXmpExiftoolMisreads and only asks whether a value comes back. The
 * third checks which WebP chunk is named for a span of caption text.
 */
#include "image/description/exiftool_reach.h"

#include <gtest/gtest.h>

#include "image/containers/png_chunks.h"
#include "support/chain_maker.h"

namespace nft {
namespace {

// In these rows the length line ends in a space or a tab exactly when exiftool's pattern refuses
// the text and the padded-length check accepts it. Rows with no digits, a letter after them or no
// line end before the name fail both checks.
TEST(ExiftoolReachTest, ReadsARawProfileOnlyWhenItsLengthLineEndsAtTheDigits) {
  // exiftool's pattern for the header: ^\n(.*?)\n\s*(\d+)\n
  const struct {
    const char* label;
    std::string text;
    // What the function following exiftool's header pattern is expected to answer for this text.
    bool read;
    // Whether the length line has digits followed by trailing white space before its line end.
    bool graphicsMagick;
  } cases[] = {
      {"ImageMagick's", "\nxmp\n    2879\n3c3f", true, false},
      {"no white space before the length", "\nxmp\n2879\n3c3f", true, false},
      {"a blank line before the length", "\nxmp\n\n  12\n3c3f", true, false},
      {"GraphicsMagick's", "\ngeneric profile\n    2879 \n3c3f", false, true},
      {"a tab after the length", "\nxmp\n12\t\n3c3f", false, true},
      {"no length", "\nxmp\n    \n3c3f", false, false},
      {"a letter after the length", "\nxmp\n12x\n", false, false},
      {"no line end first", "xmp\n12\n3c3f", false, false},
      {"a length past any size counts as misread, the safe side", "\nxmp\n99999999999999999999999\n", false, false},
      {"cut short after the digits", "\nxmp\n12", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both checks run on every row, so each row fixes the pair. No row expects a text to be read
    // by exiftool and also flagged as padded.
    EXPECT_EQ(exiftoolReadsRawProfile(c.text), c.read);
    EXPECT_EQ(hasGraphicsMagickLengthLine(c.text), c.graphicsMagick);
  }
}

// Only has_value() is compared here: a returned value marks the fixture as misread, and its
// content is not checked.
TEST(ExiftoolReachTest, FindsTheRawProfilesExiftoolMisreadsAmongThoseTheToolsWrote) {
  const struct {
    const char* fixture;
    bool misread;
  } cases[] = {
      {"png_text/raw_ztxt.png", false},      // ImageMagick's, compressed
      {"png_text/raw_text.png", false},      // ImageMagick's, as plain text
      {"png_text/raw_itxt.png", false},
      {"unread/gm_caption.png", true},       // GraphicsMagick's
      {"unread/gm_rating.png", true},
      {"unread/gm_caption_advised.png", true},  // exiftool's EXIF left it as it was
      {"png_text/xmp_z.png", false},          // no raw profile
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Each fixture gets its own inflater, so budget one file spends cannot change the result for
    // the next.
    BoundedInflater inflater;
    EXPECT_EQ(rawXmpExiftoolMisreads(testing::fixture(c.fixture), inflater).has_value(), c.misread);
  }
}

// The view must point into the same buffer that holds the file. The last call passes the same word
// as a literal that is not inside the file, and it is expected to give nullopt.
TEST(ExiftoolReachTest, NamesImageMagicksWebpChunkThatExiftoolDoesNotShow) {
  const std::string webp = testing::fixture("unread/magick_caption.webp");
  const std::size_t caption = webp.find("Harbour at dusk");
  ASSERT_NE(caption, std::string::npos);
  // 15 is the length of "Harbour at dusk", so the view covers exactly the caption's bytes.
  EXPECT_EQ(xmpPlaceExiftoolIgnores(webp, std::string_view(webp).substr(caption, 15)), "a WebP chunk 'XMP\\0'");
  // exiftool's own chunk "XMP ", and text that is not in the file.
  const std::string own = testing::fixture("xmp/xmp.webp");
  // A span inside exiftool's own "XMP " chunk is not reported as a place exiftool ignores.
  EXPECT_EQ(xmpPlaceExiftoolIgnores(own, std::string_view(own).substr(own.find("words"), 5)), std::nullopt);
  EXPECT_EQ(xmpPlaceExiftoolIgnores(own, "words"), std::nullopt);
}

}  // namespace
}  // namespace nft
