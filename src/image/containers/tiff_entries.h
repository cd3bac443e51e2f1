#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nft {

/// The value of one field of a TIFF image file directory.
struct TiffField {
  std::uint16_t type;       // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED, ...
  std::string_view value;   // its bytes, count times the size of its type, inline or where its offset points
  bool bigEndian;           // the byte order of the structure it stands in
};

/// The offset of the first image file directory (IFD0) of the TIFF
/// structure `tiff`; nothing when it has no TIFF header or the offset
/// points outside it.
std::optional<std::size_t> tiffFirstDirectory(std::string_view tiff);

/// The field `tag` of the directory at `directory` in `tiff`, whichever
/// byte order it uses; nothing when the directory or the value does not
/// lie inside the data, the type is unknown, or there is no such field.
/// Every offset and count is checked against the data before it is used;
/// nothing is allocated.
std::optional<TiffField> readTiffField(std::string_view tiff, std::size_t directory, std::uint16_t tag);

/// The offset of the directory that the pointer field `tag` (a LONG or
/// IFD) of the directory at `directory` names, such as the EXIF directory
/// (tag 0x8769) of IFD0; nothing when there is none or it points outside.
std::optional<std::size_t> readTiffSubDirectory(std::string_view tiff, std::size_t directory, std::uint16_t tag);

inline constexpr std::uint16_t kTiffExifDirectory = 0x8769;
inline constexpr std::uint16_t kTiffXmp = 0x02BC;
inline constexpr std::uint16_t kExifUserComment = 0x9286;
inline constexpr std::uint16_t kExifXpTitle = 0x9C9B;
inline constexpr std::uint16_t kExifXpComment = 0x9C9C;

}  // namespace nft
