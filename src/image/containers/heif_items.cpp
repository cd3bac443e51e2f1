#include "image/containers/heif_items.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "image/containers/byte_cursor.h"
#include "image/containers/isobmff_boxes.h"

namespace nft {

namespace {

constexpr std::size_t kItemTypeWidth = 4;
constexpr std::uint8_t kLastItemInfoVersion = 3;
constexpr std::uint8_t kLastLocationVersion = 2;
constexpr std::uint64_t kOffsetInFile = 0;  // construction method 0
constexpr std::uint64_t kThisFile = 0;      // data reference index 0

// The IDs of the items sought, in the order the item information lists
// them, and where the item locations put each. The first location given
// for an ID counts.
class SoughtItems {
 public:
  bool full() const { return count_ == kHeifItemsOfATypeRead; }
  void add(std::uint32_t id) { ids_[count_++] = id; }

  // True when `id` is sought and has no location yet.
  bool wants(std::uint64_t id) const {
    for (std::size_t k = 0; k < count_; ++k) {
      if (ids_[k] == id && !located_[k]) return true;
    }
    return false;
  }

  // Where the item `id` lies: its bytes, or nothing when they cannot be read.
  void locate(std::uint64_t id, std::optional<std::string_view> data) {
    for (std::size_t k = 0; k < count_; ++k) {
      if (ids_[k] != id || located_[k]) continue;
      located_[k] = true;
      data_[k] = data;
    }
  }

  HeifItems readableInOrder() const {
    HeifItems items;
    for (std::size_t k = 0; k < count_; ++k) {
      if (data_[k]) items.add(*data_[k]);
    }
    return items;
  }

 private:
  std::array<std::uint32_t, kHeifItemsOfATypeRead> ids_{};
  std::array<std::optional<std::string_view>, kHeifItemsOfATypeRead> data_{};
  std::array<bool, kHeifItemsOfATypeRead> located_{};
  std::size_t count_ = 0;
};

// The ID and type of an item information entry of version 2 or 3, and
// whether it is protected; nothing for older entries, which have no type.
struct ItemInfo {
  std::uint64_t id = 0;
  std::uint64_t protection = 0;
  std::string_view type;
};

std::optional<ItemInfo> readItemInfo(std::string_view infePayload) {
  const auto entry = readIsobmffFullBox(infePayload);
  if (!entry || entry->version < 2 || entry->version > kLastItemInfoVersion) return std::nullopt;
  BigEndianCursor cursor(entry->body);
  const auto id = cursor.read(entry->version == 2 ? 2 : 4);
  const auto protection = cursor.read(2);
  const auto type = cursor.take(kItemTypeWidth);
  if (!id || !protection || !type) return std::nullopt;
  return ItemInfo{*id, *protection, *type};
}

// The unprotected items of `itemType` that the item information box lists.
void findItemsOfType(std::string_view iinfPayload, std::string_view itemType, SoughtItems& sought) {
  const auto info = readIsobmffFullBox(iinfPayload);
  if (!info) return;
  BigEndianCursor cursor(info->body);
  const auto entryCount = cursor.read(info->version == 0 ? 2 : 4);
  if (!entryCount) return;
  IsobmffBoxWalker entries(cursor.rest());
  for (std::uint64_t k = 0; k < *entryCount && !sought.full(); ++k) {
    const auto entry = entries.next();
    if (!entry) return;
    if (entry->type != "infe") continue;
    const auto item = readItemInfo(entry->payload);
    if (item && item->type == itemType && item->protection == 0) sought.add(static_cast<std::uint32_t>(item->id));
  }
}

// The field widths of an item location box, each 0, 4 or 8 bytes.
struct LocationWidths {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::size_t baseOffset = 0;
  std::size_t index = 0;
};

bool isFieldWidth(std::uint64_t width) { return width == 0 || width == 4 || width == 8; }

std::optional<LocationWidths> readLocationWidths(BigEndianCursor& cursor, std::uint8_t version) {
  const auto first = cursor.read(1);
  const auto second = cursor.read(1);
  if (!first || !second) return std::nullopt;
  // The index width is a reserved field in version 0.
  const LocationWidths widths{*first >> 4, *first & 0xF, *second >> 4, version == 0 ? 0 : *second & 0xF};
  for (const std::size_t width : {widths.offset, widths.length, widths.baseOffset, widths.index}) {
    if (!isFieldWidth(width)) return std::nullopt;
  }
  return widths;
}

// Where an item of one extent lies in `file`, if wholly inside it. A length
// of 0 means the rest of the file.
std::optional<std::string_view> extentIn(std::string_view file, std::uint64_t base, std::uint64_t offset,
                                         std::uint64_t length) {
  if (base > file.size() || offset > file.size() - base) return std::nullopt;
  const std::uint64_t start = base + offset;
  if (length == 0) return file.substr(start);
  if (length > file.size() - start) return std::nullopt;
  return file.substr(start, length);
}

// One entry of the item location box: locates the item if it is sought and
// stored as this reader takes it. False when the entry runs past the box.
bool readLocation(BigEndianCursor& cursor, std::uint8_t version, const LocationWidths& widths, std::string_view file,
                  SoughtItems& sought) {
  const auto id = cursor.read(version < 2 ? 2 : 4);
  const auto method = version == 0 ? std::optional<std::uint64_t>(kOffsetInFile) : cursor.read(2);
  const auto reference = cursor.read(2);
  const auto base = cursor.read(widths.baseOffset);
  const auto extentCount = cursor.read(2);
  if (!id || !method || !reference || !base || !extentCount) return false;
  const std::size_t extentWidth = widths.index + widths.offset + widths.length;
  // The extents are checked to fit before any is read, so that a count
  // of extents of no width costs nothing.
  if (extentWidth != 0 && *extentCount > cursor.left() / extentWidth) return false;
  const bool wanted = sought.wants(*id);
  if (!wanted || (*method & 0xF) != kOffsetInFile || *reference != kThisFile || *extentCount != 1) {
    if (wanted) sought.locate(*id, std::nullopt);
    return cursor.skip(*extentCount * extentWidth);
  }
  cursor.skip(widths.index);
  const auto offset = cursor.read(widths.offset);
  const auto length = cursor.read(widths.length);
  if (!offset || !length) return false;
  sought.locate(*id, extentIn(file, *base, *offset, *length));
  return true;
}

void locateItems(std::string_view ilocPayload, std::string_view file, SoughtItems& sought) {
  const auto location = readIsobmffFullBox(ilocPayload);
  if (!location || location->version > kLastLocationVersion) return;
  BigEndianCursor cursor(location->body);
  const auto widths = readLocationWidths(cursor, location->version);
  const auto itemCount = widths ? cursor.read(location->version < 2 ? 2 : 4) : std::nullopt;
  if (!itemCount) return;
  // Each entry takes at least six bytes, so a count past what the box
  // holds ends with the box.
  for (std::uint64_t k = 0; k < *itemCount; ++k) {
    if (!readLocation(cursor, location->version, *widths, file, sought)) return;
  }
}

}  // namespace

HeifItems findHeifItemsOfType(std::string_view file, std::string_view itemType) {
  const auto meta = findIsobmffBox(file, "meta");
  const auto metaBody = meta ? readIsobmffFullBox(meta->payload) : std::nullopt;
  if (!metaBody) return {};
  const auto iinf = findIsobmffBox(metaBody->body, "iinf");
  const auto iloc = findIsobmffBox(metaBody->body, "iloc");
  if (!iinf || !iloc) return {};
  SoughtItems sought;
  findItemsOfType(iinf->payload, itemType, sought);
  locateItems(iloc->payload, file, sought);
  return sought.readableInOrder();
}

}  // namespace nft
