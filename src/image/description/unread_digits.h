#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nft {

/// 32 hex digits that stand, by the rule of the description search (once
/// trimmed, isValidHexString), in a field of an image that the search does
/// not read: most likely the key, put where common tools put a caption.
/// Only messages point to them; they are never taken for a description.
struct UnreadDigits {
  /// The field in words that follow "stand in": "its JPEG comment (a COM
  /// segment)", "its PNG tEXt chunk 'comment'", "the 'fr' entry of its XMP
  /// description".
  std::string field;
  /// The tag by which exiftool copies them out ("File:Comment",
  /// "EXIF:UserComment", "XMP-dc:Description-fr"); empty when exiftool
  /// would copy another value by that tag (an earlier comment, say) or
  /// does not read them.
  std::string exiftoolTag;
};

/// The first field of `image` that holds 32 hex digits the search does not
/// read, looked for in this order: a JPEG COM segment, a GIF comment
/// extension, or a PNG text chunk keyed Comment, Title, ImageDescription
/// or Description in another case (any case, compressed too; "Description"
/// itself the search reads); then in binary EXIF, the UserComment,
/// XPComment and XPTitle (unreadDigitsInExif); then a JPEG's IPTC
/// Caption-Abstract; last, the entries of an XMP description in other
/// languages than x-default (unreadDigitsInXmp). Bounded like the search:
/// every walker stays inside `image`, and compressed text is inflated
/// within the search's bounds.
std::optional<UnreadDigits> findUnreadDigits(std::string_view image);

/// True when `text`, up to its first NUL, is a description by the search's
/// rule once trimmed of Unicode white space.
bool holdsHexDescription(std::string_view text);

}  // namespace nft
