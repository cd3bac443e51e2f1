/*
 * Checks the exact advice text for images whose 32 hex digits stand somewhere the description
 * search does not read. findUnreadDigits locates the digits, and pointToUnreadDigits names where
 * they stand and gives an exiftool command that copies them. giveADescriptionAdvice covers images
 * with no digits and picks EXIF instead of XMP where exiftool would spoil or hide the XMP.
 * Expected strings use PATH and are filled in by withPath, with the path shell-quoted and prefixed
 * with "./" when it looks like an option. chunkOf pulls a PNG or WebP chunk out as stored, so the
 * last test can compare a fixture with the copy exiftool made from the advice.
 */
#include "image/description/exiftool_advice.h"

#include <gtest/gtest.h>

#include "image/containers/png_chunks.h"
#include "image/containers/webp_chunks.h"
#include "support/chain_maker.h"
#include "support/png_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;

// Reads a fixture from the "unread/" directory, where each file holds digits in a place the search
// skips.
std::string unread(std::string_view name) { return testing::fixture("unread/" + std::string(name)); }

// Every PATH in `text` replaced by `path`.
std::string withPath(std::string text, const std::string& path) {
  // The next search starts after the text just inserted, so a path that itself contains "PATH" is
  // not replaced again. For example, with path "xPATH", the text "a PATH" becomes "a xPATH", and
  // the search resumes at index 7, past the end.
  for (std::size_t at = text.find("PATH"); at != std::string::npos; at = text.find("PATH", at + path.size())) {
    text.replace(at, 4, path);
  }
  return text;
}

// A suffix appended to the EXIF advice when the PNG holds GraphicsMagick's raw XMP profile.
const std::string kGmRawProfile =
    " (not as XMP: exiftool misreads the raw profile in its PNG zTXt chunk 'Raw profile type xmp' and would spoil it)";
// The "\\0" in this literal is a backslash followed by the digit 0, so the message shows the chunk
// name as text rather than carrying a NUL byte.
const std::string kWebpXmpChunk =
    " (not as XMP: its XMP description stands in a WebP chunk 'XMP\\0', which exiftool does not read, and the search "
    "would find it first)";

// The copy source in each command follows where the digits were found (File:Comment,
// EXIF:UserComment, IPTC:Caption-Abstract, a PNG keyword, or the 'fr' XMP entry).
// "second_comment.jpg" instead expects the set form with the placeholder "<32 hex digits>". The
// last two cases expect EXIF:ImageDescription as the target, with one of the suffixes above.
TEST(ExiftoolAdviceTest, PointsToTheDigitsWithACommandThatCopiesThemWhereTheSearchReads) {
  // The fixtures' fields are shown as exiftool shows them in UnreadDigitsTest;
  // scripts/make-metadata-fixtures.sh ran each command below on its fixture
  // ("_advised"), and UnreadDigitsTest finds the digits in that copy.
  const struct {
    const char* fixture;
    // Every PATH in the expected text is replaced with the quoted path before comparing.
    std::string pointer;  // PATH stands for the path
  } cases[] = {
      {"jhead_comment.jpg", "32 hex digits stand in its JPEG comment (a COM segment), which the search does not "
                            "read; copy them where it does with `exiftool '-XMP-dc:Description<File:Comment' PATH`"},
      {"exiv2_comment.jpg", "32 hex digits stand in its JPEG comment (a COM segment), which the search does not "
                            "read; copy them where it does with `exiftool '-XMP-dc:Description<File:Comment' PATH`"},
      {"magick_comment.jpg", "32 hex digits stand in its JPEG comment (a COM segment), which the search does not "
                             "read; copy them where it does with `exiftool '-XMP-dc:Description<File:Comment' PATH`"},
      {"second_comment.jpg", "32 hex digits stand in its JPEG comment (a COM segment), which the search does not "
                             "read; copy them where it does with `exiftool -XMP-dc:Description=<32 hex digits> PATH`"},
      {"gifsicle_comment.gif", "32 hex digits stand in its GIF comment, which the search does not read; copy them "
                               "where it does with `exiftool '-XMP-dc:Description<File:Comment' PATH`"},
      {"magick_comment.gif", "32 hex digits stand in its GIF comment, which the search does not read; copy them "
                             "where it does with `exiftool '-XMP-dc:Description<File:Comment' PATH`"},
      {"user_comment.jpg", "32 hex digits stand in its EXIF UserComment, which the search does not read; copy them "
                           "where it does with `exiftool '-XMP-dc:Description<EXIF:UserComment' PATH`"},
      {"user_comment.png", "32 hex digits stand in its EXIF UserComment, which the search does not read; copy them "
                           "where it does with `exiftool '-XMP-dc:Description<EXIF:UserComment' PATH`"},
      {"user_comment.webp", "32 hex digits stand in its EXIF UserComment, which the search does not read; copy "
                            "them where it does with `exiftool '-XMP-dc:Description<EXIF:UserComment' PATH`"},
      {"exiv2_unicode_user_comment.jpg",
       "32 hex digits stand in its EXIF UserComment, which the search does not read; copy them where it does with "
       "`exiftool '-XMP-dc:Description<EXIF:UserComment' PATH`"},
      {"xpcomment.jpg", "32 hex digits stand in its EXIF XPComment, which the search does not read; copy them "
                        "where it does with `exiftool '-XMP-dc:Description<EXIF:XPComment' PATH`"},
      {"xptitle.jpg", "32 hex digits stand in its EXIF XPTitle, which the search does not read; copy them where it "
                      "does with `exiftool '-XMP-dc:Description<EXIF:XPTitle' PATH`"},
      {"caption_abstract.jpg", "32 hex digits stand in its IPTC Caption-Abstract, which the search does not read; "
                               "copy them where it does with `exiftool '-XMP-dc:Description<IPTC:Caption-Abstract' "
                               "PATH`"},
      {"exiv2_caption.jpg", "32 hex digits stand in its IPTC Caption-Abstract, which the search does not read; "
                            "copy them where it does with `exiftool '-XMP-dc:Description<IPTC:Caption-Abstract' "
                            "PATH`"},
      {"magick_comment.png", "32 hex digits stand in its PNG tEXt chunk 'comment', which the search does not read; "
                             "copy them where it does with `exiftool '-XMP-dc:Description<PNG:comment' PATH`"},
      {"gm_comment.png", "32 hex digits stand in its PNG tEXt chunk 'comment', which the search does not read; "
                         "copy them where it does with `exiftool '-XMP-dc:Description<PNG:comment' PATH`"},
      {"magick_title.png", "32 hex digits stand in its PNG tEXt chunk 'Title', which the search does not read; "
                           "copy them where it does with `exiftool '-XMP-dc:Description<PNG:Title' PATH`"},
      {"magick_image_description.png",
       "32 hex digits stand in its PNG tEXt chunk 'ImageDescription', which the search does not read; copy them "
       "where it does with `exiftool '-XMP-dc:Description<PNG:ImageDescription' PATH`"},
      {"compressed_comment.png", "32 hex digits stand in its PNG zTXt chunk 'Comment', which the search does not "
                                 "read; copy them where it does with `exiftool '-XMP-dc:Description<PNG:Comment' "
                                 "PATH`"},
      {"french_title.png", "32 hex digits stand in its PNG iTXt chunk 'Title', which the search does not read; "
                           "copy them where it does with `exiftool '-XMP-dc:Description<PNG:Title-fr' PATH`"},
      {"description_fr.jpg", "32 hex digits stand in the 'fr' entry of its XMP description, which the search does "
                             "not read; copy them where it does with `exiftool "
                             "'-XMP-dc:Description<XMP-dc:Description-fr' PATH`"},
      {"description_fr.png", "32 hex digits stand in the 'fr' entry of its XMP description, which the search does "
                             "not read; copy them where it does with `exiftool "
                             "'-XMP-dc:Description<XMP-dc:Description-fr' PATH`"},
      {"description_fr.webp", "32 hex digits stand in the 'fr' entry of its XMP description, which the search does "
                              "not read; copy them where it does with `exiftool "
                              "'-XMP-dc:Description<XMP-dc:Description-fr' PATH`"},
      {"magick_description_fr.png", "32 hex digits stand in the 'fr' entry of its XMP description, which the "
                                    "search does not read; copy them where it does with `exiftool "
                                    "'-XMP-dc:Description<XMP-dc:Description-fr' PATH`"},
      // A caption in ImageMagick's WebP chunk 'XMP\0' would stand before
      // the XMP exiftool writes; GraphicsMagick's raw profile it would spoil.
      {"magick_caption_user_comment.webp",
       "32 hex digits stand in its EXIF UserComment, which the search does not read; copy them where it does with "
       "`exiftool '-EXIF:ImageDescription<EXIF:UserComment' PATH`" + kWebpXmpChunk},
      {"gm_caption_comment.png", "32 hex digits stand in its PNG tEXt chunk 'comment', which the search does not "
                                 "read; copy them where it does with `exiftool "
                                 "'-EXIF:ImageDescription<PNG:comment' PATH`" + kGmRawProfile},
  };
  // The path holds both a space and a single quote, so the expected quoting is checked. The whole
  // path is wrapped in single quotes, and the inner quote is written as '\'', giving 'my
  // photos/it'\''s.jpg'.
  const std::string path = "my photos/it's.jpg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string image = unread(c.fixture);
    const auto digits = findUnreadDigits(image);
    // Asserting first keeps the dereference of digits below from running on an empty result.
    ASSERT_TRUE(digits.has_value());
    EXPECT_EQ(pointToUnreadDigits(*digits, image, path), withPath(c.pointer, "'my photos/it'\\''s.jpg'"));
  }
}

// A JPEG whose XMP description is the caption "Harbour at dusk" and whose
// comment holds the key (jhead -cl KEY xmp/caption.jpg gives the same):
// copying the key into the XMP description would replace the caption, so
// the advice copies it into EXIF, which the search reads after a caption.
// exiftool -G1 -s after `exiftool '-EXIF:ImageDescription<File:Comment'`:
//   [IFD0]   ImageDescription : 00112233445566778899aabbccddeeff
//   [XMP-dc] Description      : Harbour at dusk
TEST(ExiftoolAdviceTest, TheCopyKeepsACaptionInTheXmpAndAPathLikeAnOptionIsAFile) {
  const std::string captioned = testing::fixture("xmp/caption.jpg");
  const std::string key = "00112233445566778899aabbccddeeff";
  // A JPEG COM segment is the marker bytes FF FE, then a two-byte big-endian length that counts
  // itself. For the 32-digit key the length is 32 + 2 = 34, so the high byte is 0.
  const std::string comment = "\xFF\xFE"s + static_cast<char>(0) + static_cast<char>(key.size() + 2) + key;
  // The segment goes right after the first two bytes (the start-of-image marker), ahead of the
  // caption's existing segments.
  const std::string image = captioned.substr(0, 2) + comment + captioned.substr(2);
  const auto digits = findUnreadDigits(image);
  ASSERT_TRUE(digits.has_value());
  // A path starting with '-' is prefixed with "./" so exiftool treats it as a file. It needs no
  // quotes here, since it has no characters the shell would act on.
  EXPECT_EQ(pointToUnreadDigits(*digits, image, "-harbour.jpg"),
            "32 hex digits stand in its JPEG comment (a COM segment), which the search does not read; copy them "
            "where it does with `exiftool '-EXIF:ImageDescription<File:Comment' ./-harbour.jpg` (not as XMP: its "
            "XMP description holds a caption, which that would replace)");
  // Without a caption, the XMP as ever; a path like an option, a file still.
  const auto plain = findUnreadDigits(unread("jhead_comment.jpg"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(pointToUnreadDigits(*plain, unread("jhead_comment.jpg"), "-p.jpg"),
            "32 hex digits stand in its JPEG comment (a COM segment), which the search does not read; copy them "
            "where it does with `exiftool '-XMP-dc:Description<File:Comment' ./-p.jpg`");
  // The same "./" prefix applies to the plain advice that giveADescriptionAdvice gives, even for a
  // path starting with "--".
  EXPECT_EQ(giveADescriptionAdvice(testing::fixture("xmp/plain.tif"), "--x.tif", "the original"),
            "give the original a description with `exiftool -XMP-dc:Description=<32 hex digits> ./--x.tif`");
}

// Each label names what in the image decides between the XMP target and the EXIF target, or
// decides that no exiftool command can help.
TEST(ExiftoolAdviceTest, AdvisesExifWhereExiftoolWouldSpoilOrHideTheXmp) {
  // An IHDR chunk of 13 nonzero bytes, so the PNG built below opens with a header chunk before its
  // text chunk.
  const std::string header = testing::pngChunk("IHDR", std::string(13, '\x01'));
  const struct {
    const char* label;
    std::string image;
    std::string advice;
  } cases[] = {
      // An ordinary image: XMP, as ever.
      {"a JPEG with XMP", testing::fixture("xmp/caption.jpg"),
       "give the original a description with `exiftool -XMP-dc:Description=<32 hex digits> PATH`"},
      {"a PNG with ImageMagick's raw profile", testing::fixture("png_text/rating_raw_ztxt.png"),
       "give the original a description with `exiftool -XMP-dc:Description=<32 hex digits> PATH`"},
      {"a WebP whose XMP chunk holds no description", unread("magick_rating.webp"),
       "give the original a description with `exiftool -XMP-dc:Description=<32 hex digits> PATH`"},
      // (no XMP shown by exiftool; a caption in the chunk 'XMP\0')
      {"a WebP with a caption in its chunk 'XMP\\0'", unread("magick_caption.webp"),
       "give the original a description with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH`" +
           kWebpXmpChunk},
      // [ExifTool]      Warning                         : [minor] Empty XMP
      {"GraphicsMagick's raw profile", unread("gm_caption.png"),
       "give the original a description with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH`" +
           kGmRawProfile},
      {"GraphicsMagick's raw profile, without a description", unread("gm_rating.png"),
       "give the original a description with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH`" +
           kGmRawProfile},
      {"an XMP description in a PNG comment",
       testing::pngWith({header, testing::pngChunk("tEXt", "Comment\0<dc:description><rdf:Alt><rdf:li "
                                                           "xml:lang='x-default'>words</rdf:li>"s)}),
       "give the original a description with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH` (not as XMP: "
       "its XMP description stands where exiftool does not rewrite it, and the search would find it first)"},
      {"an XMP description in a GIF comment",
       "GIF89a\x01\x00\x01\x00\x00\x00\x00!\xFE\x44<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>words"
       "</rdf:li>\x00;"s,
       "exiftool cannot give the original a description that the search finds: its XMP description stands where "
       "exiftool does not rewrite it, and the search would find it first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Passing the literal "PATH" as the path leaves the placeholder in the advice, so the expected
    // strings can be compared directly.
    EXPECT_EQ(giveADescriptionAdvice(c.image, "PATH", "the original"), c.advice);
  }
}

// The chunk of `type` in a PNG or WebP file, as stored; "(none)" when it has none.
std::string chunkOf(std::string_view file, std::string_view type) {
  // Files that begin with the PNG signature are walked as PNG chunks; anything else is walked as
  // WebP.
  if (file.starts_with(kPngSignature)) {
    PngChunkWalker walker(file);
    while (const auto chunk = walker.next()) {
      // The first chunk of that type is returned as stored, still compressed for zTXt, so two
      // files can be compared byte for byte.
      if (chunk->type == type) return std::string(chunk->data);
    }
  } else {
    WebpChunkWalker walker(file);
    while (const auto chunk = walker.next()) {
      if (chunk->fourcc == type) return std::string(chunk->data);
    }
  }
  // A sentinel that no real chunk content is expected to equal, checked by the ASSERT_NE below.
  return "(none)";
}

TEST(ExiftoolAdviceTest, TheExifAdviceLeavesTheXmpExiftoolCannotReadAsItWas) {
  // The copies exiftool made with the advised command (-EXIF:ImageDescription=...).
  const struct {
    const char* fixture;
    std::string_view chunk;
  } cases[] = {
      {"gm_caption.png", "zTXt"},          // GraphicsMagick's raw profile
      {"gm_rating.png", "zTXt"},
      {"magick_caption.webp", std::string_view("XMP\0", 4)},  // ImageMagick's WebP chunk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string before = chunkOf(unread(c.fixture), c.chunk);
    // Without this check, two files both missing the chunk would compare equal as "(none)" and
    // pass the test.
    ASSERT_NE(before, "(none)");
    // "_advised" goes before the last '.', so "gm_caption.png" becomes "gm_caption_advised.png",
    // the copy exiftool rewrote with the advised command.
    EXPECT_EQ(chunkOf(unread(std::string(c.fixture).insert(std::string(c.fixture).rfind('.'), "_advised")), c.chunk),
              before);
  }
}

}  // namespace
}  // namespace nft
