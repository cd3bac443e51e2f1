/*
 * Tests the naming of restored and damaged images, and the parser of the sha256sum-format manifest
 * that lists their digests. restoredImageName and damagedImageName build a file name from a
 * position, whether the block was encrypted, and an extension. positionOfRestoredName maps a bare
 * file name back to its position, or to nothing. parseChainManifest returns either a table indexed
 * by image position, each slot an optional entry with a name and a lower-case digest, or an error
 * string naming the first line it refuses. The cases follow what sha256sum writes and reads:
 * binary-mode markers, backslash escapes, upper-case digits and CR LF endings.
 */
#include "chain/chain_manifest.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "chain/restored_name.h"
#include "image/containers/file_type.h"

namespace nft {
namespace {

// Sixty-four hex digits, the length of a SHA-256 digest, used where only the digest's shape
// matters.
const std::string kDigest(64, 'a');
// A second digest that differs from kDigest, so a check can tell which line's digest ended up at
// which position.
const std::string kOther = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(RestoredNameTest, NamesAndPositionsAgree) {
  // A clear (unencrypted) block gets the genesis prefix and an encrypted one the decrypted prefix,
  // each followed by the position and the extension as given.
  EXPECT_EQ(restoredImageName(0, false, ".jpg"), "genesis_image_0.jpg");
  EXPECT_EQ(restoredImageName(4, true, ".bin"), "decrypted_image_4.bin");
  // The damaged form inserts ".damaged" between the stem and the extension.
  EXPECT_EQ(damagedImageName(4, true, ".jpg"), "decrypted_image_4.damaged.jpg");
  // Only a bare name parses: a missing or empty extension still yields the position, while a
  // directory part, an upper-case first letter, a missing or negative number, or positions 6 and
  // 13 yield none. The prefix is not tied to the position, so a genesis name at position 4 is
  // accepted.
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"genesis_image_0.jpg", 0},   {"decrypted_image_5.gif", 5}, {"decrypted_image_3", 3},
      {"decrypted_image_3.", 3},    {"genesis_image_4.png", 4},   {"decrypted_image_6.png", std::nullopt},
      {"decrypted_image_13.png", std::nullopt}, {"decrypted_image_.png", std::nullopt},
      {"Decrypted_image_1.png", std::nullopt},  {"out/decrypted_image_1.png", std::nullopt},
      {"decrypted_image_-1.png", std::nullopt}, {"", std::nullopt},
  };
  // The name is streamed into the failure message so that a failing row can be identified.
  for (const auto& [name, position] : cases) EXPECT_EQ(positionOfRestoredName(name), position) << name;
}

// A damaged copy that an earlier run kept is removed only under a name the
// run can give one: every type the run can name an image by is listed.
TEST(RestoredNameTest, EveryNameADamagedCopyCanHaveIsListed) {
  using namespace std::string_literals;
  // Each string is the start of a file as handed to detectFileType; the loop below requires that
  // whatever extension it returns is one of the names damagedImageNames offers.
  const std::string leadingBytes[] = {"\xFF\xD8\xFF\xE0"s, "\x89PNG\r\n\x1A\n"s, "GIF87a"s, "GIF89a"s,
                                      "RIFF\0\0\0\0WEBP"s,  "gimp xcf v011"s,      "II*\0"s,   "\0\0\0"s};
  const std::vector<std::string> names = damagedImageNames(4, true);
  for (const std::string& bytes : leadingBytes) {
    const std::string name = damagedImageName(4, true, detectFileType(bytes));
    EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
  }
  // The exact comparison fixes both the six extensions and their order, and the order is the one
  // in which a run reports removing earlier damaged copies of one image.
  EXPECT_EQ(names, (std::vector<std::string>{"decrypted_image_4.damaged.jpg", "decrypted_image_4.damaged.png",
                                             "decrypted_image_4.damaged.gif", "decrypted_image_4.damaged.webp",
                                             "decrypted_image_4.damaged.xcf", "decrypted_image_4.damaged.bin"}));
  // The clear-block prefix carries over to damaged names, and jpg comes first for it as well.
  EXPECT_EQ(damagedImageNames(0, false).front(), "genesis_image_0.damaged.jpg");
}

TEST(ChainManifestTest, ReadsSha256sumLines) {
  // Written by sha256sum itself: binary mode, an escaped name, upper-case
  // digits, no line feed after the last line, and a line for another file.
  const std::string text = kDigest + "  genesis_image_0.jpg\n" +
                           kOther + " *decrypted_image_1.png\n" +
                           "\\" + kDigest + "  decrypted_image_2.j\\\\p\\ng\n" +
                           "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF  decrypted_image_3.gif\n" +
                           kDigest + "  notes.txt\n" +
                           kDigest + "  decrypted_image_5.jpg";
  // Entries are placed by the image position read from each name, not by line order. The line for
  // notes.txt is skipped rather than refused, so position 4 stays empty.
  const auto manifest = parseChainManifest(text);
  // error() is streamed only when parsing fails, so the message shows which line was refused.
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ((*manifest)[0]->name, "genesis_image_0.jpg");
  EXPECT_EQ((*manifest)[0]->sha256, kDigest);
  EXPECT_EQ((*manifest)[1]->sha256, kOther);
  // A line that starts with a backslash has an escaped name: "\\" decodes to one backslash and
  // "\n" to a line feed.
  EXPECT_EQ((*manifest)[2]->name, "decrypted_image_2.j\\p\ng");
  // The upper-case digits are stored in lower case, so they compare equal to kOther.
  EXPECT_EQ((*manifest)[3]->sha256, kOther);
  // No line names image 4, and the notes.txt line is skipped, so this slot stays empty.
  EXPECT_FALSE((*manifest)[4].has_value());
  EXPECT_EQ((*manifest)[5]->name, "decrypted_image_5.jpg");

  // Empty text is a valid manifest; every slot it has must be empty.
  const auto empty = parseChainManifest("");
  ASSERT_TRUE(empty.has_value());
  for (const auto& line : *empty) EXPECT_FALSE(line.has_value());
}

// What git's autocrlf or a Windows editor makes of a manifest: each line
// ended by "\r\n" (or some of them, or the last without a line feed) reads
// as it did, as sha256sum -c reads it.
TEST(ChainManifestTest, ReadsLinesEndedByACarriageReturnToo) {
  // The reference manifest with LF endings. It includes an escaped name with "\r", which decodes
  // to a carriage return inside the name and must not be taken for a line ending.
  const std::string lf = kDigest + "  genesis_image_0.jpg\n" + kOther + " *decrypted_image_1.png\n" + "\\" + kDigest +
                         "  decrypted_image_2.j\\rpg\n" + kOther + "  decrypted_image_5.jpg\n";
  const auto expected = parseChainManifest(lf);
  ASSERT_TRUE(expected.has_value()) << expected.error();
  // Rebuilds lf with CR LF on every line, or only on even-indexed lines when everyLine is false.
  // When lastLineFeed is false, the final line feed is dropped, so the last line ends in a bare
  // CR.
  auto crlf = [&](bool everyLine, bool lastLineFeed) {
    std::string text;
    // This walk relies on lf ending with a line feed; otherwise find would return npos on the last
    // line.
    for (std::size_t at = 0, line = 0; at < lf.size(); ++line) {
      const std::size_t end = lf.find('\n', at);
      text += lf.substr(at, end - at) + (everyLine || line % 2 == 0 ? "\r" : "") + "\n";
      at = end + 1;
    }
    // Only the final '\n' is removed, so the text ends "...jpg\r", and the parser must still read
    // that CR as the end of the line.
    if (!lastLineFeed) text.pop_back();
    return text;
  };
  for (const std::string& text : {crlf(true, true), crlf(true, false), crlf(false, true)}) {
    const auto manifest = parseChainManifest(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    for (std::size_t position = 0; position < manifest->size(); ++position) {
      // Every variant must fill the same slots as the LF text and give the same names and digests.
      ASSERT_EQ((*manifest)[position].has_value(), (*expected)[position].has_value()) << position;
      if (!(*manifest)[position]) continue;
      EXPECT_EQ((*manifest)[position]->name, (*expected)[position]->name);
      EXPECT_EQ((*manifest)[position]->sha256, (*expected)[position]->sha256);
    }
  }
  // The escaped "\r" stays in the name as a real carriage return, which shows that escape decoding
  // and line-ending stripping do not interfere.
  EXPECT_EQ((*expected)[2]->name, "decrypted_image_2.j\rpg");
}

TEST(ChainManifestTest, RefusesWhatSha256sumDoesNotWrite) {
  // Refused forms: a digest one digit short or long; a single space without '*'; a tab; an empty
  // name; a non-hex digit; a blank line; two CRs before the LF; a blank CR LF line; a bare CR or
  // NUL inside a name; a comment or a leading space; a backslash or an unknown escape in a name; a
  // trailing lone backslash; the tagged "SHA256 (...) =" form; and two lines that both name image
  // 1. Line numbers count from 1.
  const std::pair<std::string, std::string> cases[] = {
      {kDigest.substr(1) + "  genesis_image_0.jpg\n", "line 1 is not a sha256sum line"},
      {kDigest + "a  genesis_image_0.jpg\n", "line 1 is not a sha256sum line"},
      {kDigest + " genesis_image_0.jpg\n", "line 1 is not a sha256sum line"},
      {kDigest + "\tgenesis_image_0.jpg\n", "line 1 is not a sha256sum line"},
      {kDigest + "  \n", "line 1 is not a sha256sum line"},
      {"g" + kDigest.substr(1) + "  genesis_image_0.jpg\n", "line 1 is not a sha256sum line"},
      {kDigest + "  genesis_image_0.jpg\n\n", "line 2 is not a sha256sum line"},
      {kDigest + "  x\n" + kDigest + "  genesis_image_0.jpg\r\r\n", "line 2 is not a sha256sum line"},
      {kDigest + "  genesis_image_0.jpg\r\n\r\n", "line 2 is not a sha256sum line"},
      {kDigest + "  genesis_\rimage_0.jpg\r\n", "line 1 is not a sha256sum line"},
      {"# made by hand\n" + kDigest + "  genesis_image_0.jpg\n", "line 1 is not a sha256sum line"},
      {" " + kDigest + "  genesis_image_0.jpg\n", "line 1 is not a sha256sum line"},
      {kDigest + "  decrypted_image_1\\.png\n", "line 1 is not a sha256sum line"},
      {"\\" + kDigest + "  decrypted_image_1\\t.png\n", "line 1 is not a sha256sum line"},
      {"\\" + kDigest + "  decrypted_image_1.png\\\n", "line 1 is not a sha256sum line"},
      {"SHA256 (genesis_image_0.jpg) = " + kDigest + "\n", "line 1 is not a sha256sum line"},
      {kDigest + "  genesis_image_0.jpg" + std::string(1, '\0') + "\n", "line 1 is not a sha256sum line"},
      {kDigest + "  decrypted_image_1.png\n" + kOther + "  decrypted_image_1.jpg\n",
       "line 2 is a second line for image 1"},
  };
  for (const auto& [text, reason] : cases) {
    const auto manifest = parseChainManifest(text);
    ASSERT_FALSE(manifest.has_value()) << text;
    // The reason must match word for word, since runs show it inside their warning.
    EXPECT_EQ(manifest.error(), reason) << text;
  }
}

}  // namespace
}  // namespace nft
