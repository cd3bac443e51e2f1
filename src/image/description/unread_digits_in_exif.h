#pragma once

#include <optional>
#include <string_view>

#include "image/description/unread_digits.h"

namespace nft {

/// The first of the EXIF UserComment (its character code honoured: ASCII,
/// UNICODE or undefined), XPComment and XPTitle (UTF-16LE, as Windows
/// writes them) that holds 32 hex digits, in the binary EXIF of `image`: a
/// JPEG APP1 "Exif" segment, a PNG eXIf chunk, a WebP EXIF chunk, or a file
/// that is itself TIFF, in file order. exiftool reads the first EXIF block only.
std::optional<UnreadDigits> unreadDigitsInExif(std::string_view image);

}  // namespace nft
