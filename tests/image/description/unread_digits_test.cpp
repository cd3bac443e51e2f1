/*
 * Tests findUnreadDigits, which points to a field holding a 32-digit key that the description
 * search does not read, naming the field in words along with its exiftool tag. Each fixture
 * written by a real tool is checked twice. On the original, the search finds nothing while
 * findUnreadDigits names the expected field and tag. On its "_advised" copy, the search returns
 * the digits. Hand-built JPEG, GIF, PNG and bare XMP inputs, assembled by the builders below, then
 * probe which values count. A last test checks holdsHexDescription against the search's own rule.
 */
#include "image/description/unread_digits.h"

#include <gtest/gtest.h>

#include "image/description/description_metadata.h"
#include "support/chain_maker.h"
#include "support/png_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;

struct ToolCase {
  const char* fixture;  // under tests/data/unread, written by scripts/make-metadata-fixtures.sh
  const char* field;
  // May be empty: for the second of two JPEG comments the test expects no tag to be named.
  const char* exiftoolTag;
  const char* digits;  // what stands there, as exiftool shows it
};

// Each row's comment is the field as `exiftool -G1 -s FILE` shows it.
const ToolCase kToolCases[] = {
    // [File]          Comment                         : b63ffd516408177819072df56cd1297d
    {"jhead_comment.jpg", "its JPEG comment (a COM segment)", "File:Comment", "b63ffd516408177819072df56cd1297d"},
    // [File]          Comment                         : ddf582a79f3c6e5c8e142b9685faa4de
    {"exiv2_comment.jpg", "its JPEG comment (a COM segment)", "File:Comment", "ddf582a79f3c6e5c8e142b9685faa4de"},
    // [File]          Comment                         : 5aefc679f27ebe4908b9d519847a52e9
    {"magick_comment.jpg", "its JPEG comment (a COM segment)", "File:Comment", "5aefc679f27ebe4908b9d519847a52e9"},
    // [File]          Comment                         : Harbour at dusk
    // [File]          Comment                         : 225b0a6246b278b594b6616b0c0d5695
    {"second_comment.jpg", "its JPEG comment (a COM segment)", "", "225b0a6246b278b594b6616b0c0d5695"},
    // [File]          Comment                         : 2ee90cd25f7571388969302cb948610a
    {"gifsicle_comment.gif", "its GIF comment", "File:Comment", "2ee90cd25f7571388969302cb948610a"},
    // [File]          Comment                         : a2706633375ad69fd42523957ba5a8b5
    {"magick_comment.gif", "its GIF comment", "File:Comment", "a2706633375ad69fd42523957ba5a8b5"},
    // [ExifIFD]       UserComment                     : 5d175a5fbb68aaa52e5b3f7746d2f80a
    {"user_comment.jpg", "its EXIF UserComment", "EXIF:UserComment", "5d175a5fbb68aaa52e5b3f7746d2f80a"},
    // [ExifIFD]       UserComment                     : 5e9a62a3b882e38de5162ee2abed0e10
    {"user_comment.png", "its EXIF UserComment", "EXIF:UserComment", "5e9a62a3b882e38de5162ee2abed0e10"},
    // [ExifIFD]       UserComment                     : 27cd16366328e076cf45a6108c9e00f5
    {"user_comment.webp", "its EXIF UserComment", "EXIF:UserComment", "27cd16366328e076cf45a6108c9e00f5"},
    // [ExifIFD]       UserComment                     : 8ae8186ca9d68eb4f23b0c7933aae6fb  (UNICODE, by exiv2)
    {"exiv2_unicode_user_comment.jpg", "its EXIF UserComment", "EXIF:UserComment",
     "8ae8186ca9d68eb4f23b0c7933aae6fb"},
    // [ExifIFD]       UserComment                     : ad9cd160344de498a8ba393c852d3a23  (exiv2: PNG raw profile)
    {"exiv2_user_comment.png", "its EXIF UserComment", "EXIF:UserComment", "ad9cd160344de498a8ba393c852d3a23"},
    // [ExifIFD]       UserComment                     : 9a97e288187775a57244eb3781ac3c17  (HEIF Exif item)
    {"user_comment.heic", "its EXIF UserComment", "EXIF:UserComment", "9a97e288187775a57244eb3781ac3c17"},
    // [IFD0]          XPComment                       : dc3b738ecdffc9328189efd128b020f7
    {"xpcomment.jpg", "its EXIF XPComment", "EXIF:XPComment", "dc3b738ecdffc9328189efd128b020f7"},
    // [IFD0]          XPTitle                         : 9b075cfbe08f048d687a672e666503a1
    {"xptitle.jpg", "its EXIF XPTitle", "EXIF:XPTitle", "9b075cfbe08f048d687a672e666503a1"},
    // [IPTC]          Caption-Abstract                : d81383872576025a69d1436f11ce97dd
    {"caption_abstract.jpg", "its IPTC Caption-Abstract", "IPTC:Caption-Abstract",
     "d81383872576025a69d1436f11ce97dd"},
    // [IPTC]          Caption-Abstract                : 55b7aa3727ef140e59f7b471469236a8
    {"exiv2_caption.jpg", "its IPTC Caption-Abstract", "IPTC:Caption-Abstract", "55b7aa3727ef140e59f7b471469236a8"},
    // [PNG]           Comment                         : e13bb7197a07b4310469da55716468d9
    {"magick_comment.png", "its PNG tEXt chunk 'comment'", "PNG:comment", "e13bb7197a07b4310469da55716468d9"},
    // [PNG]           Comment                         : 4e999e8c66e31fb80aac6f62ae7e8751
    {"gm_comment.png", "its PNG tEXt chunk 'comment'", "PNG:comment", "4e999e8c66e31fb80aac6f62ae7e8751"},
    // [PNG]           Title                           : 5e42a6fc0e8fff50955c99b9cd40b9ca
    {"magick_title.png", "its PNG tEXt chunk 'Title'", "PNG:Title", "5e42a6fc0e8fff50955c99b9cd40b9ca"},
    // [PNG]           ImageDescription                : fff4712ca218b76b2a9102043c32dd37
    {"magick_image_description.png", "its PNG tEXt chunk 'ImageDescription'", "PNG:ImageDescription",
     "fff4712ca218b76b2a9102043c32dd37"},
    // [PNG]           Comment                         : 3efa1d98b1a9d140edda70f963b6458b  (compressed, with spaces after)
    {"compressed_comment.png", "its PNG zTXt chunk 'Comment'", "PNG:Comment", "3efa1d98b1a9d140edda70f963b6458b"},
    // [PNG]           Title-fr                        : f94a163d7dde7a044201847c493a8cc3
    {"french_title.png", "its PNG iTXt chunk 'Title'", "PNG:Title-fr", "f94a163d7dde7a044201847c493a8cc3"},
    // [XMP-dc]        Description-fr                  : 2c4b479b0c7f2341f3893275c666d672
    {"description_fr.jpg", "the 'fr' entry of its XMP description", "XMP-dc:Description-fr",
     "2c4b479b0c7f2341f3893275c666d672"},
    // [XMP-dc]        Description-fr                  : 11bbefe019a9e715dc7b47d93978eb87
    {"description_fr.png", "the 'fr' entry of its XMP description", "XMP-dc:Description-fr",
     "11bbefe019a9e715dc7b47d93978eb87"},
    // [XMP-dc]        Description-fr                  : 779cdbe53fa7938e48310ac4db0bdb22
    {"description_fr.webp", "the 'fr' entry of its XMP description", "XMP-dc:Description-fr",
     "779cdbe53fa7938e48310ac4db0bdb22"},
    // [XMP-dc]        Description-fr                  : 2c4b479b0c7f2341f3893275c666d672  (an ImageMagick raw profile)
    {"magick_description_fr.png", "the 'fr' entry of its XMP description", "XMP-dc:Description-fr",
     "2c4b479b0c7f2341f3893275c666d672"},
    // [ExifIFD]       UserComment                     : 05aaa46612e60d77ab2e77614b828b36
    {"magick_caption_user_comment.webp", "its EXIF UserComment", "EXIF:UserComment",
     "05aaa46612e60d77ab2e77614b828b36"},
    // [PNG]           Comment                         : 6bcb3124a581f159ec334ed9666a611a
    {"gm_caption_comment.png", "its PNG tEXt chunk 'comment'", "PNG:comment", "6bcb3124a581f159ec334ed9666a611a"},
};

// Loads a fixture from the "unread" directory by file name.
std::string unread(std::string_view name) { return testing::fixture("unread/" + std::string(name)); }

// `name` with "_advised" before its extension: the copy that exiftool made
// with the command the programs advise for it.
std::string advisedName(std::string_view name) {
  // Every fixture name here has an extension, and rfind takes the last dot, so "a.b.jpg" becomes
  // "a.b_advised.jpg".
  const std::size_t dot = name.rfind('.');
  return std::string(name.substr(0, dot)) + "_advised" + std::string(name.substr(dot));
}

TEST(UnreadDigitsTest, PointsToEachFieldWhereTheToolsPutTheKey) {
  for (const ToolCase& c : kToolCases) {
    SCOPED_TRACE(c.fixture);
    // The same bytes go to both checks, so the search's miss and findUnreadDigits' hit refer to
    // one input.
    const std::string image = unread(c.fixture);
    EXPECT_FALSE(extractDescriptionFromMetadata(image).has_value());  // the search does not read them
    const auto digits = findUnreadDigits(image);
    // An ASSERT inside the loop ends the whole test, so fixtures after the first one with no
    // digits found are not checked.
    ASSERT_TRUE(digits.has_value());
    EXPECT_EQ(digits->field, c.field);
    EXPECT_EQ(digits->exiftoolTag, c.exiftoolTag);
  }
}

TEST(UnreadDigitsTest, TheAdvisedCopyPutsTheDigitsWhereTheSearchReadsThem) {
  // scripts/make-metadata-fixtures.sh made each copy with the very command
  // the messages give for its fixture (see ExiftoolAdviceTest).
  for (const ToolCase& c : kToolCases) {
    SCOPED_TRACE(c.fixture);
    // found carries an error on failure, and it is streamed so the message shows why the search
    // found nothing.
    const auto found = extractDescriptionFromMetadata(unread(advisedName(c.fixture)));
    ASSERT_TRUE(found.has_value()) << found.error();
    // The result must equal the digits exactly, so any white space a tool left around them, as in
    // the compressed comment fixture, has to be trimmed by the search.
    EXPECT_EQ(*found, c.digits);
  }
}

// Every hand-built PNG starts with an IHDR chunk of the 13 bytes that chunk holds, so text chunks
// always follow a header chunk.
std::string png(const std::vector<std::string>& chunks) {
  std::vector<std::string> all = {testing::pngChunk("IHDR", std::string(13, '\x01'))};
  all.insert(all.end(), chunks.begin(), chunks.end());
  return testing::pngWith(all);
}

// Segments sit between the start marker and a start-of-scan segment whose length of 2 covers only
// its own length bytes, followed at once by the end marker. Bytes appended to the result therefore
// lie past the image data, which one row relies on.
std::string jpeg(const std::vector<std::string>& segments) {
  std::string bytes = "\xFF\xD8"s;
  for (const std::string& segment : segments) bytes += segment;
  return bytes + "\xFF\xDA\x00\x02\xFF\xD9"s;
}

std::string segment(unsigned char marker, std::string_view payload) {
  // The length field counts the payload plus its own two bytes, big-endian: a 32-byte comment
  // gives 34, written as 0x00 0x22. Payloads here stay well under the 65533 bytes two bytes allow.
  const std::size_t length = payload.size() + 2;
  return "\xFF"s + static_cast<char>(marker) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
         std::string(payload);
}

std::string gif(const std::vector<std::string>& blocks) {
  // A screen without a colour table, the blocks, then the trailer.
  std::string bytes = "GIF89a\x01\x00\x01\x00\x00\x00\x00"s;
  for (const std::string& block : blocks) bytes += block;
  // ';' is the trailer that closes a GIF.
  return bytes + ";";
}

// A comment extension: '!' and the 0xFE label, then each piece behind a length byte, closed by a
// zero-length block. "words" becomes 0x05 followed by its five letters. Pieces must stay under 256
// bytes, or the length byte wraps.
std::string gifComment(const std::vector<std::string>& pieces) {
  std::string block = "!\xFE"s;
  for (const std::string& piece : pieces) block += static_cast<char>(piece.size()) + piece;
  return block + '\0';
}

// An IPTC IIM dataset 2:`dataset`, in a Photoshop resource 0x0404 of an APP13 segment.
std::string iptcSegment(std::string_view datasets) {
  const std::size_t size = datasets.size();
  // The resource is "8BIM", ID 0x0404, an empty name as a zero length byte plus its pad, then a
  // four-byte big-endian size and the datasets.
  std::string resource = "8BIM\x04\x04\x00\x00"s + static_cast<char>(size >> 24) + static_cast<char>(size >> 16 & 0xFF) +
                         static_cast<char>(size >> 8 & 0xFF) + static_cast<char>(size & 0xFF) + std::string(datasets);
  // Resource data is padded to an even length, while the size field keeps the unpadded count.
  if (size % 2 == 1) resource += '\0';
  // 0xED is APP13, whose payload starts with the NUL-ended "Photoshop 3.0" header.
  return segment(0xED, "Photoshop 3.0\0"s + resource);
}

std::string dataset(unsigned char number, std::string_view data) {
  // Each dataset is the 0x1C tag marker, record 2, the dataset number and a two-byte big-endian
  // length before its data.
  return "\x1C\x02"s + static_cast<char>(number) + static_cast<char>(data.size() >> 8) +
         static_cast<char>(data.size() & 0xFF) + std::string(data);
}

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// Spaces and a tab only at the ends and plain spaces between groups, which the search's rule
// accepts. A tab or line end between digits fails, as rows below show.
const std::string kSpacedKey = " \t0123 4567 89ab cdef 0123 4567 89ab cdef\n";

struct MadeCase {
  const char* label;
  std::string image;
  std::string field;  // empty: none pointed to
  // Left empty in rows where a field is named but no exiftool tag is expected, such as a second
  // GIF comment.
  std::string exiftoolTag = {};
};

TEST(UnreadDigitsTest, TakesTheSearchsRuleAndTheFirstValueExiftoolCopies) {
  const std::string key(kKey);
  // Rows of 31 or 33 digits, or with a tab inside, fail the rule, while a NUL ends the value as in
  // a C string. A GIF comment's pieces join into one value, and its one-byte piece length of 0x40
  // here promises 64 bytes where only 32 follow. The IPTC caption is found as 2:120 even behind a
  // 2:0 dataset, but 2:105 is not. PNG keywords are named with their own spelling, and the
  // Description chunk the search reads is not pointed to. Bare XMP text is searched with no
  // container.
  const MadeCase cases[] = {
      {"a comment with spaces around and between", jpeg({segment(0xFE, kSpacedKey)}),
       "its JPEG comment (a COM segment)", "File:Comment"},
      {"a comment with a NUL after the digits", jpeg({segment(0xFE, key + "\0junk"s)}),
       "its JPEG comment (a COM segment)", "File:Comment"},
      {"31 digits", jpeg({segment(0xFE, key.substr(1))}), ""},
      {"33 digits", jpeg({segment(0xFE, key + "0")}), ""},
      {"a tab between the digits", jpeg({segment(0xFE, key.substr(0, 8) + "\t" + key.substr(8))}), ""},
      {"the digits in a comment after the image data", jpeg({}) + segment(0xFE, key), ""},
      {"a GIF comment in three pieces", gif({gifComment({"  0123456789", "abcdef0123456789", "abcdef "})}),
       "its GIF comment", "File:Comment"},
      {"a second GIF comment", gif({gifComment({"words"}), gifComment({key})}), "its GIF comment", ""},
      {"a GIF comment after an image",
       gif({",\0\0\0\0\x01\x00\x01\x00\x00\x02\x02\x4C\x01\x00"s, gifComment({key})}), "its GIF comment",
       "File:Comment"},
      {"a GIF comment whose piece runs past the file", "GIF89a\x01\x00\x01\x00\x00\x00\x00!\xFE\x40"s + key, ""},
      {"the caption, the second IPTC dataset", jpeg({iptcSegment(dataset(0, "\x00\x04"s) + dataset(120, key))}),
       "its IPTC Caption-Abstract", "IPTC:Caption-Abstract"},
      {"another IPTC dataset", jpeg({iptcSegment(dataset(105, key))}), ""},
      {"an IPTC caption cut short", jpeg({iptcSegment(dataset(120, key).substr(0, 20))}), ""},
      {"a PNG comment in upper case", png({testing::pngChunk("tEXt", "COMMENT\0"s + key)}),
       "its PNG tEXt chunk 'COMMENT'", "PNG:COMMENT"},
      {"a PNG description in lower case", png({testing::pngChunk("tEXt", "description\0"s + key)}),
       "its PNG tEXt chunk 'description'", "PNG:description"},
      {"the PNG Description the search reads", png({testing::pngChunk("tEXt", "Description\0 "s + key)}), ""},
      {"a PNG comment after one of other words",
       png({testing::pngChunk("tEXt", "Comment\0words"s), testing::pngChunk("tEXt", "comment\0"s + key)}),
       "its PNG tEXt chunk 'comment'", ""},
      {"a PNG comment after one in another language",
       png({testing::pngChunk("iTXt", "Comment\0\0\0de\0\0words"s), testing::pngChunk("tEXt", "Comment\0"s + key)}),
       "its PNG tEXt chunk 'Comment'", "PNG:Comment"},
      {"a PNG author", png({testing::pngChunk("tEXt", "Author\0"s + key)}), ""},
      {"a compressed comment that does not inflate", png({testing::pngChunk("zTXt", "Comment\0\0\x78\x9c\xff"s)}),
       ""},
      {"an XMP description in German and in French",
       "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>words</rdf:li><rdf:li xml:lang=\"de\">Worte</rdf:li>"
       "<rdf:li xml:lang='fr-CA'> " + key + " </rdf:li></rdf:Alt></dc:description>",
       "the 'fr-CA' entry of its XMP description", ""},
      {"an XMP title in French", "<dc:title><rdf:Alt><rdf:li xml:lang='fr'>" + key +
                                     "</rdf:li></rdf:Alt></dc:title>", ""},
      {"an XMP description without its end", "<dc:description><rdf:li xml:lang='fr'>" + key + "</rdf:li>", ""},
      {"an XMP entry in a language of odd letters",
       "<dc:description><rdf:li xml:lang='f r'>" + key + "</rdf:li></dc:description>",
       "an entry of its XMP description in a language other than x-default", ""},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto digits = findUnreadDigits(c.image);
    if (c.field.empty()) {
      // The streamed message is evaluated only when the expectation fails, that is, when a value
      // was found, so dereferencing it there has a value to read.
      EXPECT_FALSE(digits.has_value()) << digits->field;
      // Rows expecting no field skip the ASSERT below, which would otherwise end the test.
      continue;
    }
    ASSERT_TRUE(digits.has_value());
    EXPECT_EQ(digits->field, c.field);
    EXPECT_EQ(digits->exiftoolTag, c.exiftoolTag);
  }
}

// Unicode white space such as U+3000 and U+00A0 is trimmed at the ends, and text after a NUL is
// dropped. A line end between digits, a letter past 'f', the empty string and spaces alone all
// fail.
TEST(UnreadDigitsTest, HoldsHexDescriptionIsTheSearchsRule) {
  const struct {
    std::string text;
    bool holds;
  } cases[] = {
      {std::string(kKey), true},
      {kSpacedKey, true},
      {"\u3000" + std::string(kKey) + "\u00A0", true},  // Unicode white space at the ends is trimmed
      {std::string(kKey) + "\0trailing"s, true},        // a C string: up to its NUL
      {std::string(kKey.substr(0, 16)) + "\n" + std::string(kKey.substr(16)), false},
      {std::string(kKey) + "g", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(holdsHexDescription(c.text), c.holds) << c.text;
}

}  // namespace
}  // namespace nft
