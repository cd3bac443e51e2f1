#pragma once

#include <optional>
#include <string_view>

namespace nft {

/// The ImageDescription of the binary EXIF data in an image, as stored
/// (without its terminating NUL): from a JPEG APP1 "Exif\0\0" segment, a
/// PNG eXIf chunk, a WebP EXIF chunk, or a file that is itself TIFF. The
/// first EXIF block that holds one counts. Nothing when there is none or
/// the structure does not hold together.
std::optional<std::string_view> findExifImageDescription(std::string_view image);

}  // namespace nft
