/*
 * Tests findPhotoshopResource, which walks "8BIM" resource blocks for one ID, and findIptcDataset,
 * which walks IIM datasets for one record and dataset number. The last test chains them behind
 * JpegSegmentWalker over APP13 segments that start with kPhotoshopHeader, keeping the last caption
 * found.
 */
#include "image/containers/iptc_records.h"

#include <gtest/gtest.h>

#include "image/containers/jpeg_segments.h"
#include "support/chain_maker.h"

namespace nft {
namespace {

using namespace std::string_literals;

// Builds one resource block: signature, 2-byte ID, a length-prefixed name padded so prefix and
// name fill an even count, a 4-byte big-endian size, and data padded to an even length. An empty
// name takes 2 bytes; "abc" takes 4 with no pad.
std::string resource(unsigned id, std::string_view name, std::string_view data) {
  std::string out = "8BIM"s + static_cast<char>(id >> 8) + static_cast<char>(id & 0xFF);
  out += static_cast<char>(name.size()) + std::string(name);
  if ((name.size() + 1) % 2 == 1) out += '\0';
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xFF);
  out += data;
  if (data.size() % 2 == 1) out += '\0';
  return out;
}

TEST(IptcRecordsTest, FindsTheResourceAndTheDatasetAndStopsAtWhatDoesNotHoldTogether) {
  // A dataset is the 0x1C marker, a record, a dataset number and a 2-byte length: here record 2,
  // dataset 0x78 and length 5, then "hello".
  const std::string caption = "\x1C\x02\x78\x00\x05hello"s;
  const std::string version = "\x1C\x02\x00\x00\x02\x00\x04"s;
  const std::string extended = "\x1C\x02\x78\x80\x04\x00\x00\x00\x03hey"s;  // an extended dataset: a 4-byte length
  const struct {
    const char* label;
    std::string resources;
    std::optional<std::string> iim;
  } resourceCases[] = {
      {"after another resource with a name", resource(0x03ED, "abc", "xyz") + resource(0x0404, "", version), version},
      {"an odd size, padded", resource(0x0401, "", "odd") + resource(0x0404, "n", "iim"), "iim"},
      {"none", resource(0x03ED, "", "xyz"), std::nullopt},
      {"a size past the end", resource(0x0404, "", "iim").substr(0, 13), std::nullopt},
      {"another signature", "PHUT" + resource(0x0404, "", "iim").substr(4), std::nullopt},
  };
  for (const auto& c : resourceCases) {
    SCOPED_TRACE(c.label);
    // In the cut case, 12 header bytes and one data byte remain of the 3 the size declares, so
    // nothing is returned; a block with another signature also gives nothing.
    const auto found = findPhotoshopResource(c.resources, kPhotoshopIptcResource);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.iim);
  }
  const struct {
    const char* label;
    std::string iim;
    std::optional<std::string> data;
  } datasetCases[] = {
      {"after the record version", version + caption, "hello"},
      {"extended", version + extended, "hey"},
      {"cut short", version + caption.substr(0, 8), std::nullopt},
      {"an extended length of no bytes", "\x1C\x02\x78\x80\x00"s + caption, std::nullopt},
      {"after a byte that is no tag marker", "x" + caption, std::nullopt},
      {"in another record", "\x1C\x01\x78\x00\x02hi"s, std::nullopt},
  };
  for (const auto& c : datasetCases) {
    SCOPED_TRACE(c.label);
    const auto found = findIptcDataset(c.iim, kIptcApplicationRecord, kIptcCaptionAbstract);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.data);
  }
}

TEST(IptcRecordsTest, ReadsTheCaptionsExiftoolAndExiv2Wrote) {
  // [IPTC]          Caption-Abstract                : d81383872576025a69d1436f11ce97dd
  // [IPTC]          Caption-Abstract                : 55b7aa3727ef140e59f7b471469236a8
  const std::pair<const char*, const char*> cases[] = {
      {"unread/caption_abstract.jpg", "d81383872576025a69d1436f11ce97dd"},
      {"unread/exiv2_caption.jpg", "55b7aa3727ef140e59f7b471469236a8"},
  };
  for (const auto& [fixture, caption] : cases) {
    const std::string jpeg = testing::fixture(fixture);
    std::optional<std::string> found;
    JpegSegmentWalker walker(jpeg);
    while (const auto segment = walker.next()) {
      // Only APP13 segments whose payload starts with the Photoshop header are read, and their
      // resource blocks begin right after that header.
      if (segment->marker != 0xED || !segment->payload.starts_with(kPhotoshopHeader)) continue;
      const auto iim = findPhotoshopResource(segment->payload.substr(kPhotoshopHeader.size()), kPhotoshopIptcResource);
      if (const auto data = iim ? findIptcDataset(*iim, kIptcApplicationRecord, kIptcCaptionAbstract) : std::nullopt) {
        found = std::string(*data);
      }
    }
    EXPECT_EQ(found, caption) << fixture;
  }
}

}  // namespace
}  // namespace nft
