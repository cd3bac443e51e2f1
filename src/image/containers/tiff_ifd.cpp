/*
 * Recognizes a TIFF header and reads one ASCII field of IFD0. The byte order comes from the
 * header, and every read is bounded by the data.
 */
#include "image/containers/tiff_ifd.h"

#include "image/containers/byte_reader.h"

namespace nft {

namespace {

constexpr std::uint16_t kAsciiType = 2;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kInlineValueBytes = 4;

// Binds the bytes to their byte order, so each read names only an offset and a width.
struct TiffReader {
  std::string_view bytes;
  bool bigEndian;

  std::uint32_t read(std::size_t at, int width) const {
    return bigEndian ? readBigEndian(bytes, at, width) : readLittleEndian(bytes, at, width);
  }
};

}  // namespace

bool isTiff(std::string_view bytes) {
  // After its byte-order mark, each header holds 42 in that byte order.
  return bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4));
}

std::optional<std::string_view> readTiffAsciiField(std::string_view tiff, std::uint16_t tag) {
  if (tiff.size() < 8 || !isTiff(tiff)) return std::nullopt;
  const TiffReader reader{tiff, tiff[0] == 'M'};
  const std::size_t directory = reader.read(4, 4);
  if (directory > tiff.size() || tiff.size() - directory < 2) return std::nullopt;
  const std::size_t count = reader.read(directory, 2);
  const std::size_t entries = directory + 2;
  if (count > (tiff.size() - entries) / kEntrySize) return std::nullopt;

  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t entry = entries + k * kEntrySize;
    if (reader.read(entry, 2) != tag) continue;
    // Only the first entry with the tag is examined; a type other than ASCII gives nothing.
    if (reader.read(entry + 2, 2) != kAsciiType) return std::nullopt;
    // An ASCII count is a byte count, so a value of up to four bytes, such as "abc\0", sits
    // inline.
    const std::size_t length = reader.read(entry + 4, 4);
    std::size_t valueAt = entry + 8;
    if (length > kInlineValueBytes) {
      valueAt = reader.read(entry + 8, 4);
      if (valueAt > tiff.size() || length > tiff.size() - valueAt) return std::nullopt;
    }
    std::string_view value = tiff.substr(valueAt, length);
    // With no NUL, find gives npos and the whole value is kept.
    return value.substr(0, value.find('\0'));
  }
  return std::nullopt;
}

}  // namespace nft
