#include "image/containers/tiff_entries.h"

#include <gtest/gtest.h>

#include "image/containers/byte_writer.h"

namespace nft {
namespace {

using namespace std::string_literals;

// A TIFF structure in either byte order: IFD0 with the entries given, each
// (tag, type, count, value or offset), then `tail` from offset 8 + 2 + 12n + 4.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};

std::string tiff(bool bigEndian, const std::vector<Entry>& entries, std::string_view tail = {}) {
  auto put = [bigEndian](std::string& out, std::uint32_t value, int width) {
    bigEndian ? appendBigEndian(out, value, width) : appendLittleEndian(out, value, width);
  };
  std::string out = bigEndian ? "MM\0*"s : "II*\0"s;
  put(out, 8, 4);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  for (const Entry& e : entries) {
    put(out, e.tag, 2);
    put(out, e.type, 2);
    put(out, e.count, 4);
    if (e.count <= 4 && (e.type == 1 || e.type == 7)) {
      out += std::string(reinterpret_cast<const char*>(&e.value), 4);  // the bytes as given
    } else {
      put(out, e.value, 4);
    }
  }
  put(out, 0, 4);
  return out + std::string(tail);
}

TEST(TiffEntriesTest, ReadsAnyFieldInBothByteOrdersAndRefusesWhatPointsOutside) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::size_t tailAt = 8 + 2 + 12 * 4 + 4;
    const std::string data = tiff(bigEndian,
                                  {{0x010E, 2, 6, static_cast<std::uint32_t>(tailAt)},
                                   {0x9C9C, 1, 4, 0x00610061},
                                   {0x8769, 4, 1, static_cast<std::uint32_t>(tailAt + 6)},
                                   {0x0001, 7, 1000, 20}},
                                  "words\0"s + std::string(2, '\0') + "\x01\x00"s);
    const auto first = tiffFirstDirectory(data);
    ASSERT_EQ(first, 8u);
    const auto text = readTiffField(data, *first, 0x010E);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->value, "words\0"s);
    EXPECT_EQ(text->bigEndian, bigEndian);
    const auto inline4 = readTiffField(data, *first, 0x9C9C);
    ASSERT_TRUE(inline4.has_value());
    EXPECT_EQ(inline4->value.size(), 4u);
    EXPECT_EQ(readTiffSubDirectory(data, *first, 0x8769), tailAt + 6);
    EXPECT_EQ(readTiffField(data, *first, 0x0001), std::nullopt);      // 1000 bytes past the end
    EXPECT_EQ(readTiffField(data, *first, 0x0002), std::nullopt);      // no such field
    EXPECT_EQ(readTiffSubDirectory(data, *first, 0x010E), std::nullopt);  // not a pointer
    EXPECT_EQ(readTiffField(data, data.size() - 1, 0x010E), std::nullopt);
    EXPECT_EQ(readTiffField(data, data.size() + 1, 0x010E), std::nullopt);
  }
  EXPECT_EQ(tiffFirstDirectory("II*\0\xFF\x00\x00\x00"s), std::nullopt);
  EXPECT_EQ(tiffFirstDirectory("JPEG"), std::nullopt);
  // A directory that says it has more entries than the data holds.
  EXPECT_EQ(readTiffField("II*\0\x08\x00\x00\x00\xFF\xFF"s, 8, 0x010E), std::nullopt);
  // A type TIFF does not define.
  EXPECT_EQ(readTiffField(tiff(false, {{0x010E, 99, 1, 0}}), 8, 0x010E), std::nullopt);
}

}  // namespace
}  // namespace nft
