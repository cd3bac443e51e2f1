#pragma once

#include <optional>
#include <string_view>

namespace nft {

/// The ImageDescription of the binary EXIF data in an image, as stored
/// (without its terminating NUL): from a JPEG APP1 "Exif\0\0" segment, a
/// PNG eXIf chunk, a WebP EXIF chunk, a file that is itself TIFF, or the
/// Exif item of a HEIF or AVIF file (findHeifItemsOfType). The first EXIF
/// block that holds one counts. Nothing when there is none or the
/// structure does not hold together.
std::optional<std::string_view> findExifImageDescription(std::string_view image);

/// The ImageDescription of one EXIF block: TIFF data, with or without the
/// "Exif\0\0" header that JPEG puts before it. Nothing when there is none
/// or the structure does not hold together.
std::optional<std::string_view> readExifBlockImageDescription(std::string_view block);

/// The EXIF block of a HEIF Exif item: what follows the offset of its TIFF
/// header at the item's start. Nothing when the offset points past it.
std::optional<std::string_view> exifBlockOfHeifItem(std::string_view item);

}  // namespace nft
