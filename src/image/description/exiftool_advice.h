#pragma once

#include <string>
#include <string_view>

#include "image/description/unread_digits.h"

namespace nft {

/// Where exiftool can give an image a description that the search then
/// finds, and if not as XMP, why not.
struct ExiftoolTarget {
  enum class Field { kXmp, kExif, kNone };
  Field field = Field::kXmp;
  /// Why not as XMP, in words ("exiftool misreads the raw profile its XMP
  /// is in, and would spoil it"); empty for kXmp.
  std::string because;
};

/// The field that exiftool should write a description into in `image`:
/// its XMP description, as the programs advise by default, unless exiftool
/// would spoil the XMP (a PNG raw profile that it misreads) or its XMP
/// would stand behind an XMP description that exiftool does not rewrite
/// (one in ImageMagick's WebP chunk 'XMP\0', say); then the EXIF
/// ImageDescription, which the search reads behind every XMP text, where
/// exiftool writes EXIF (JPEG, PNG, WebP, TIFF); else none.
ExiftoolTarget exiftoolTargetFor(std::string_view image);

/// What to tell the user who must give the image `image` at `path` a
/// description, after "; ": "give WHOM a description with `exiftool
/// -XMP-dc:Description=<32 hex digits> PATH`", with the reason when it
/// is not XMP; `whom` is "the original" or "the image".
std::string giveADescriptionAdvice(std::string_view image, const std::string& path, std::string_view whom);
/// The same, for an image whose target is `target`.
std::string giveADescriptionAdvice(const ExiftoolTarget& target, const std::string& path, std::string_view whom);

/// The line's part that points to `digits` in the image `image` at `path`:
/// "32 hex digits stand in FIELD, which the search does not read; copy
/// them where it does with `exiftool '-XMP-dc:Description<File:Comment'
/// PATH`", the command checked to work on such a file; when exiftool
/// cannot copy them, one that writes them in as typed.
std::string pointToUnreadDigits(const UnreadDigits& digits, std::string_view image, const std::string& path);

}  // namespace nft
