/*
 * Reads fields of TIFF image file directories, of any tag and type. tiffFirstDirectory gives
 * IFD0's offset from the header, and readTiffField scans one directory's entries for a tag and
 * returns its value bytes. readTiffSubDirectory follows a pointer field, such as the EXIF one, to
 * an offset that can be passed back to readTiffField.
 */
#include "image/containers/tiff_entries.h"

#include "image/containers/byte_reader.h"
#include "image/containers/tiff_ifd.h"

namespace nft {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kInlineValueBytes = 4;

std::uint32_t read(std::string_view tiff, std::size_t at, int width) {
  // Callers check isTiff first, so the first byte is 'M' for big-endian or 'I' for little-endian.
  return tiff[0] == 'M' ? readBigEndian(tiff, at, width) : readLittleEndian(tiff, at, width);
}

// The size of one value of `type`, or nothing for a type TIFF does not define.
std::optional<std::size_t> typeSize(std::uint16_t type) {
  // The TIFF types grouped by size: BYTE, ASCII, SBYTE, UNDEFINED; SHORT, SSHORT; LONG, SLONG,
  // FLOAT, IFD; RATIONAL, SRATIONAL, DOUBLE.
  switch (type) {
    case 1: case 2: case 6: case 7:
      return 1;
    case 3: case 8:
      return 2;
    case 4: case 9: case 11: case 13:
      return 4;
    case 5: case 10: case 12:
      return 8;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::size_t> tiffFirstDirectory(std::string_view tiff) {
  if (tiff.size() < kHeaderSize || !isTiff(tiff)) return std::nullopt;
  const std::size_t directory = read(tiff, 4, 4);
  if (directory > tiff.size()) return std::nullopt;
  return directory;
}

std::optional<TiffField> readTiffField(std::string_view tiff, std::size_t directory, std::uint16_t tag) {
  if (tiff.size() < kHeaderSize || !isTiff(tiff)) return std::nullopt;
  if (directory > tiff.size() || tiff.size() - directory < 2) return std::nullopt;
  const std::size_t count = read(tiff, directory, 2);
  const std::size_t entries = directory + 2;
  // The bound divides instead of multiplying, so it cannot overflow. Each 12-byte entry holds a
  // tag, a type, a count, and a value or offset of four bytes.
  if (count > (tiff.size() - entries) / kEntrySize) return std::nullopt;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t entry = entries + k * kEntrySize;
    if (read(tiff, entry, 2) != tag) continue;
    const auto type = static_cast<std::uint16_t>(read(tiff, entry + 2, 2));
    const auto size = typeSize(type);
    // The first entry with the tag decides the result: if its type is unknown, the scan stops and
    // gives nothing.
    if (!size) return std::nullopt;
    // At most 2^32 - 1 values of at most 8 bytes: no overflow in 64 bits.
    const std::uint64_t length = std::uint64_t{read(tiff, entry + 4, 4)} * *size;
    std::size_t valueAt = entry + 8;
    // Values of up to four bytes sit inside the entry. Three SHORTs take six bytes, so they live
    // where the offset points.
    if (length > kInlineValueBytes) {
      valueAt = read(tiff, entry + 8, 4);
      if (valueAt > tiff.size() || length > tiff.size() - valueAt) return std::nullopt;
    }
    return TiffField{type, tiff.substr(valueAt, length), tiff[0] == 'M'};
  }
  return std::nullopt;
}

std::optional<std::size_t> readTiffSubDirectory(std::string_view tiff, std::size_t directory, std::uint16_t tag) {
  const auto field = readTiffField(tiff, directory, tag);
  constexpr std::uint16_t kLong = 4;
  constexpr std::uint16_t kIfd = 13;
  if (!field || (field->type != kLong && field->type != kIfd) || field->value.size() < 4) return std::nullopt;
  const std::size_t offset = field->bigEndian ? readBigEndian(field->value, 0, 4) : readLittleEndian(field->value, 0, 4);
  if (offset > tiff.size()) return std::nullopt;
  return offset;
}

}  // namespace nft
