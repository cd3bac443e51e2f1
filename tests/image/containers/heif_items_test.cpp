/*
 * Tests findHeifItemsOfType, which finds items of one type in a HEIF file's item information box
 * and returns each one's bytes from its item location entry. Files are built by itemLocationBox
 * and heic(), which put kData at the end and let each entry's offsets be given relative to it. The
 * cases cover every location box version and field width, the items that must be passed over,
 * boxes that do not hold together, counts larger than the boxes hold, and files written by real
 * tools.
 */
#include "image/containers/heif_items.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/chain_maker.h"
#include "support/heif_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;
using testing::bigEndian;
using testing::isobmffBox;
using testing::isobmffFullBox;
using testing::itemInfoBox;
using testing::itemInfoEntry;

// The 32-bit size field of the box at `at`.
std::uint64_t readSize(const std::string& bytes, std::size_t at) {
  std::uint64_t size = 0;
  // Reads the four bytes high first, shifting the total left by 8 each time: bytes 00 00 01 0A
  // give 266.
  for (std::size_t k = 0; k < 4; ++k) size = size << 8 | static_cast<unsigned char>(bytes[at + k]);
  return size;
}

// The widths of an item location box's fields, in bytes.
struct Widths {
  std::size_t offset = 4;
  std::size_t length = 4;
  std::size_t base = 0;
  std::size_t index = 0;
};

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One entry of an item location box; the offsets are from where the test
// data stands in the file, unless `absolute`.
struct Location {
  std::uint32_t id = 1;
  std::uint16_t method = 0;
  std::uint16_t reference = 0;
  std::uint64_t base = 0;
  // By default one extent at offset 0 and of length 0, which the cases below expect to read to the
  // end of the file.
  std::vector<Extent> extents = {{0, 0}};
  bool absolute = false;
};

// Lays out the iloc body: offset and length widths as the high and low nibbles of one byte, base
// and index widths in the next, then the entry count. Counts and IDs take 2 bytes below version 2
// and 4 from it; the construction method and each extent's index, always written as 7, appear only
// from version 1.
std::string itemLocationBox(std::uint8_t version, const Widths& widths, const std::vector<Location>& locations,
                            std::uint64_t dataAt) {
  std::string body = bigEndian(widths.offset << 4 | widths.length, 1) + bigEndian(widths.base << 4 | widths.index, 1);
  body += bigEndian(locations.size(), version < 2 ? 2 : 4);
  for (const Location& location : locations) {
    body += bigEndian(location.id, version < 2 ? 2 : 4);
    if (version > 0) body += bigEndian(location.method, 2);
    body += bigEndian(location.reference, 2);
    // A relative base gets dataAt added, so base 0 means the start of kData; an absolute one is
    // written as given.
    const std::uint64_t base = location.absolute ? location.base : location.base + dataAt;
    body += bigEndian(base, widths.base);
    body += bigEndian(location.extents.size(), 2);
    for (const Extent& extent : location.extents) {
      if (version > 0) body += bigEndian(7, widths.index);
      // Without a base offset field, the data's place goes in the extent.
      const std::uint64_t offset = widths.base == 0 && !location.absolute ? extent.offset + dataAt : extent.offset;
      body += bigEndian(offset, widths.offset);
      body += bigEndian(extent.length, widths.length);
    }
  }
  return isobmffFullBox("iloc", version, body);
}

// Seventeen bytes: a 4-byte offset field of 6, "Exif\0\0", then a TIFF header and data, so bytes 4
// to 7 read "Exif" and the first 4 are the offset field.
const std::string kData = "\x00\x00\x00\x06" "Exif\0\0MM\0*\x8f\x31\xc2"s;
const std::string kHeic = testing::ftypBox("heic", {"mif1", "heic"});

// A HEIC file whose item information is `entries` and whose item
// locations are `locations`, with kData at the end; the item location box
// is cut short by `cut` bytes.
std::string heic(const std::vector<std::string>& entries, std::uint8_t version, const Widths& widths,
                 const std::vector<Location>& locations, std::size_t cut = 0) {
  return testing::heifFile(kHeic, [&](std::uint64_t dataAt) {
    std::string location = itemLocationBox(version, widths, locations, dataAt);
    // The cut drops bytes from the end, and the next line rewrites the first 4 size bytes, so the
    // box header matches its shortened body and only the entries come up short.
    location.resize(location.size() - cut);
    return itemInfoBox(entries) + location.replace(0, 4, bigEndian(location.size(), 4));
  }, kData);
}

const Location kWhole{.extents = {{0, kData.size()}}};

std::vector<std::string> itemsOf(const std::string& file) {
  std::vector<std::string> items;
  const HeifItems found = findHeifItemsOfType(file, "Exif");
  for (const std::string_view item : found.all()) items.emplace_back(item);
  return items;
}

TEST(HeifItemsTest, ItemsAreFoundThroughEveryLocationFormAndPassedOverWhereTheyCannotBeRead) {
  const std::vector<std::string> exif = {itemInfoEntry(1, "Exif")};
  const std::vector<std::string> found = {kData};
  const std::vector<std::string> none = {};
  const std::string head = kData.substr(0, 4);
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> items;
  };
  // Worked cases: with base 2 and extent offset 2 the item starts 4 bytes into kData, and its
  // length 4 gives "Exif"; with neither offset nor base field and an absolute extent, the item is
  // the file's first 4 bytes. Items stored by method 1, in another file, in two extents, past the
  // end or at an overflowing base plus offset give none, as do protected, untyped or unlocated
  // entries.
  const Case cases[] = {
      {"version 0, 4-byte offsets and lengths", heic(exif, 0, {}, {kWhole}), found},
      {"version 1, a base offset and 8-byte fields", heic(exif, 1, {8, 8, 8, 0}, {{.base = 0, .extents = {{0, kData.size()}}}}), found},
      {"version 1, the base offset and the extent offset add up", heic(exif, 1, {4, 4, 4, 0}, {{.base = 2, .extents = {{2, 4}}}}),
       {kData.substr(4, 4)}},
      {"version 2: 32-bit IDs and an extent index", heic({itemInfoEntry(70000, "Exif", 3)}, 2, {4, 4, 0, 4},
                                                          {{.id = 70000, .extents = {{0, kData.size()}}}}), found},
      {"a length of 0 is the rest of the file", heic(exif, 1, {}, {{.extents = {{0, 0}}}}), found},
      {"an offset of no width", heic(exif, 1, {0, 4, 0, 0}, {{.base = 0, .extents = {{0, 4}}, .absolute = true}}),
       {kHeic.substr(0, 4)}},
      {"stored in the meta box's idat", heic(exif, 1, {}, {{.method = 1, .extents = {{0, 4}}}}), none},
      {"stored in another file", heic(exif, 1, {}, {{.reference = 1, .extents = {{0, 4}}}}), none},
      {"stored in two extents", heic(exif, 1, {}, {{.extents = {{0, 4}, {4, 4}}}}), none},
      {"an extent past the end", heic(exif, 1, {}, {{.extents = {{0, kData.size() + 1}}}}), none},
      {"an offset past the end", heic(exif, 1, {}, {{.extents = {{kData.size() + 1, 0}}}}), none},
      {"a base and offset that overflow", heic(exif, 1, {8, 8, 8, 0},
                                               {{.base = ~0ull, .extents = {{2, 4}}, .absolute = true}}), none},
      {"a location box of version 3", heic(exif, 3, {}, {kWhole}), none},
      {"a field width of 2", heic(exif, 1, {2, 4, 0, 0}, {kWhole}), none},
      {"a location cut short", heic(exif, 1, {}, {kWhole}, 1), none},
      {"an entry of version 1 has no type", heic({itemInfoEntry(1, "Exif", 1)}, 1, {}, {kWhole}), none},
      {"a protected item", heic({itemInfoEntry(1, "Exif", 2, 1)}, 1, {}, {kWhole}), none},
      {"an item of another type", heic({itemInfoEntry(1, "mime")}, 1, {}, {kWhole}), none},
      {"an item without a location", heic({itemInfoEntry(2, "Exif")}, 1, {}, {kWhole}), none},
      {"the first location of an ID counts",
       heic(exif, 1, {}, {{.method = 1, .extents = {{0, 4}}}, kWhole}), none},
      {"items in the order the item information lists them",
       heic({itemInfoEntry(2, "Exif"), itemInfoEntry(1, "Exif")}, 1, {},
            {{.id = 1, .extents = {{0, 4}}}, {.id = 2, .extents = {{4, 4}}}}),
       {kData.substr(4, 4), head}},
  };
  for (const Case& c : cases) EXPECT_EQ(itemsOf(c.file), c.items) << c.what;
}

TEST(HeifItemsTest, TheBoxesAroundTheItemsMustHoldTogether) {
  const std::string item = testing::heifWithItem("Exif", kData);
  ASSERT_EQ(itemsOf(item), std::vector<std::string>{kData});
  const std::size_t metaAt = item.find("meta") - 4;
  struct Case {
    const char* what;
    std::string file;
    std::size_t items;
  };
  std::string largeMeta = item;
  // A size of 1 followed by an 8-byte size adds 8 header bytes, so the 64-bit size is the old size
  // plus 8.
  largeMeta.replace(metaAt, 8, bigEndian(1, 4) + "meta" + bigEndian(readSize(item, metaAt) + 8, 8));
  const Case cases[] = {
      {"the meta box with a 64-bit size", largeMeta, 1},
      {"the meta box inside another box", kHeic + isobmffBox("moov", item.substr(metaAt)), 0},
      {"the meta box cut short", item.substr(0, metaAt + 40), 0},
      {"no meta box", kHeic + isobmffBox("mdat", kData), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(itemsOf(c.file).size(), c.items) << c.what;
}

TEST(HeifItemsTest, CountsPastWhatTheBoxesHoldEndWithTheBoxes) {
  std::vector<std::string> nine;
  std::vector<Location> locations;
  for (std::uint32_t id = 1; id <= 9; ++id) {
    nine.push_back(itemInfoEntry(id, "Exif"));
    locations.push_back({.id = id, .extents = {{id - 1, 1}}});
  }
  // Only so many items of one type are looked up.
  const auto items = itemsOf(heic(nine, 1, {}, locations));
  // Each of nine items reads the one byte at offset id - 1; only kHeifItemsOfATypeRead come back,
  // and the last is the byte at that count minus 1, so the items kept are the first listed.
  ASSERT_EQ(items.size(), kHeifItemsOfATypeRead);
  EXPECT_EQ(items.back(), kData.substr(kHeifItemsOfATypeRead - 1, 1));

  // 65535 extents of no width in each of as many entries as the box holds,
  // under a count of 2^32 - 1 entries: over as soon as the box is.
  std::string file = heic({itemInfoEntry(1, "Exif")}, 2, {0, 0, 0, 0}, {});
  // Steps past the type, then 4 bytes of version and flags and 2 bytes of field widths, to the
  // entry count, which is 4 bytes wide in version 2.
  const std::size_t countAt = file.find("iloc") + 4 + 4 + 2;
  file.replace(countAt, 4, bigEndian(0xFFFFFFFF, 4));
  std::string entries;
  // Each 10-byte entry holds ID 2, a 0 construction method and data reference, and 65535 extents;
  // with every width 0 the extents take no bytes, so only the box's end can end the read.
  for (int k = 0; k < 1000; ++k) entries += bigEndian(2, 4) + bigEndian(0, 4) + bigEndian(0xFFFF, 2);
  const std::size_t ilocAt = file.find("iloc") - 4;
  file.insert(countAt + 4, entries);
  // The iloc and meta sizes both grow by the inserted bytes so the boxes still hold together; item
  // 1 has no location, so nothing is found.
  file.replace(ilocAt, 4, bigEndian(readSize(file, ilocAt) + entries.size(), 4));
  const std::size_t metaAt = file.find("meta") - 4;
  file.replace(metaAt, 4, bigEndian(readSize(file, metaAt) + entries.size(), 4));
  EXPECT_TRUE(itemsOf(file).empty());
  // The item information's count, past its entries.
  std::string info = heic({itemInfoEntry(1, "Exif")}, 1, {}, {kWhole});
  // Past the type, version and flags lies the 2-byte entry count; set to 65535 with one entry
  // present, that entry must still be read.
  info.replace(info.find("iinf") + 8, 2, "\xFF\xFF");
  EXPECT_EQ(itemsOf(info), std::vector<std::string>{kData});
  std::string noEntries = heic({itemInfoEntry(1, "Exif")}, 1, {}, {kWhole});
  // A count of 0 reads no entries even though one follows.
  noEntries.replace(noEntries.find("iinf") + 8, 2, bigEndian(0, 2));
  EXPECT_TRUE(itemsOf(noEntries).empty());
}

TEST(HeifItemsTest, FindsTheExifItemThatHeifEncAndExiftoolWrote) {
  // Written by scripts/make-metadata-fixtures.sh: heif-enc puts the TIFF
  // data right after the offset field, exiftool "Exif\0\0" before it.
  const std::pair<const char*, std::string> cases[] = {
      {"heif/heif_enc.heic", "\0\0\0\0MM\0*"s},
      {"heif/heif_enc.avif", "\0\0\0\0MM\0*"s},
      {"heif/exiftool.heic", "\0\0\0\x06" "Exif\0\0II*\0"s},
      {"heif/exiftool.avif", "\0\0\0\x06" "Exif\0\0MM\0*"s},
  };
  for (const auto& [name, start] : cases) {
    const std::string file = testing::fixture(name);
    const auto items = itemsOf(file);
    ASSERT_EQ(items.size(), 1u) << name;
    EXPECT_TRUE(items[0].starts_with(start)) << name;
  }
  EXPECT_TRUE(itemsOf(testing::fixture("heif/plain.heic")).empty());
}

}  // namespace
}  // namespace nft
