#include "image/containers/isobmff_boxes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "image/containers/heif_brands.h"
#include "support/heif_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;
using testing::bigEndian;
using testing::isobmffBox;

// Each box a walk meets: its type, offset and payload.
std::vector<std::string> walk(std::string_view bytes) {
  std::vector<std::string> boxes;
  IsobmffBoxWalker walker(bytes);
  while (const auto box = walker.next()) {
    boxes.push_back(std::string(box->type) + "@" + std::to_string(box->offset) + ":" + std::string(box->payload));
  }
  return boxes;
}

TEST(IsobmffBoxesTest, AWalkTakesEverySizeFormAndEndsAtABoxThatDoesNotFit) {
  const std::string first = isobmffBox("ftyp", "heic");
  const std::string userType(16, 'u');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"boxes one after another", first + isobmffBox("free", ""), {"ftyp@0:heic", "free@12:"}},
      {"a 64-bit size", first + bigEndian(1, 4) + "mdat" + bigEndian(19, 8) + "abc", {"ftyp@0:heic", "mdat@12:abc"}},
      {"size 0 runs to the end", first + bigEndian(0, 4) + "mdat" + "to the end", {"ftyp@0:heic", "mdat@12:to the end"}},
      {"a uuid box's user type is header", bigEndian(27, 4) + "uuid" + userType + "abc", {"uuid@0:abc"}},
      {"a size past the end", first + bigEndian(13, 4) + "free" + "abcd", {"ftyp@0:heic"}},
      {"a size smaller than the header", first + bigEndian(7, 4) + "free" + "abcd", {"ftyp@0:heic"}},
      {"a 64-bit size smaller than its header", first + bigEndian(1, 4) + "mdat" + bigEndian(15, 8), {"ftyp@0:heic"}},
      {"a 64-bit size past the end", first + bigEndian(1, 4) + "mdat" + bigEndian(~0ull, 8) + "abc", {"ftyp@0:heic"}},
      {"a 64-bit size cut short", first + bigEndian(1, 4) + "mdat" + bigEndian(0, 4), {"ftyp@0:heic"}},
      {"a uuid box cut inside its user type", bigEndian(0, 4) + "uuid" + userType.substr(8), {}},
      {"a header cut short", first + bigEndian(8, 4) + "fr", {"ftyp@0:heic"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.bytes), c.boxes) << c.what;
}

TEST(IsobmffBoxesTest, AFullBoxGivesItsVersionFlagsAndBody) {
  const std::string payload = "\x02\x00\x01\x03rest"s;
  const auto full = readIsobmffFullBox(payload);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->version, 2);
  EXPECT_EQ(full->flags, 0x103u);
  EXPECT_EQ(full->body, "rest");
  EXPECT_FALSE(readIsobmffFullBox("\x02\x00\x01"s).has_value());
}

TEST(HeifBrandsTest, TheFileTypeBoxFirstNamesTheKind) {
  using testing::ftypBox;
  const std::pair<std::string, HeifKind> cases[] = {
      {ftypBox("heic", {"mif1", "heic", "miaf"}), HeifKind::kHeif},  // as heif-enc writes it
      {ftypBox("mif1", {}), HeifKind::kHeif},                        // the major brand alone
      {ftypBox("isom", {"mp41", "msf1"}), HeifKind::kHeif},          // a compatible brand
      {ftypBox("avif", {"mif1", "miaf"}), HeifKind::kAvif},
      {ftypBox("mif1", {"heic", "avis"}), HeifKind::kAvif},          // an AVIF brand anywhere wins
      {ftypBox("isom", {"mp41", "avc1"}), HeifKind::kNone},          // a video
      {isobmffBox("ftyp", "hei"), HeifKind::kNone},                  // no room for the brand and version
      {isobmffBox("ftyp", "mp41\0\0\0\0heic"s).substr(0, 18), HeifKind::kNone},  // a box cut short
      {isobmffBox("free", "") + ftypBox("heic", {}), HeifKind::kNone},  // not the first box
      {"\xFF\xD8\xFF\xE0"s, HeifKind::kNone},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(heifKindOf(bytes), kind) << bytes;

  // A file-type box that runs to the end (size 0) is read for its first 64
  // compatible brands only, however long the file: a brand after them does
  // not count, and the time does not grow with the file.
  std::vector<std::string_view> many(65, "isom");
  many.back() = "heic";
  EXPECT_EQ(heifKindOf(ftypBox("isom", many)), HeifKind::kNone);
  many.pop_back();
  many.back() = "heic";
  EXPECT_EQ(heifKindOf(ftypBox("isom", many)), HeifKind::kHeif);
  const std::string endless = bigEndian(0, 4) + "ftypisom" + std::string(4, '\0') + std::string(std::size_t{64} << 20, 'x');
  EXPECT_EQ(heifKindOf(endless), HeifKind::kNone);
}

}  // namespace
}  // namespace nft
