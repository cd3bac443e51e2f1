#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/containers/inflate.h"
#include "image/containers/png_text.h"
#include "image/description/description_candidate.h"

namespace nft {

// What exiftool reads and rewrites of an image's metadata. The programs'
// advice names exiftool commands, and a command is worth naming only where
// it does what the advice says on that very file: exiftool passes over XMP
// it cannot find, and rewrites a raw profile it misreads as empty.

/// True when exiftool reads the text of a PNG raw profile ("Raw profile
/// type NAME", ImageMagick's hex form): a line end, a name line, then a
/// length line of digits, white space before them allowed, ended by the
/// line end itself. GraphicsMagick writes a space after the digits, which
/// exiftool does not read as a length.
bool exiftoolReadsRawProfile(std::string_view text);

/// True when the raw profile `text` has GraphicsMagick's length line: its
/// digits followed by white space before the line end.
bool hasGraphicsMagickLengthLine(std::string_view text);

/// The first text chunk "Raw profile type xmp" of `png` whose text exiftool
/// does not read (a text that `inflater` cannot give within its bounds
/// counts as such); nothing when there is none.
std::optional<PngText> rawXmpExiftoolMisreads(std::string_view png, BoundedInflater& inflater);

/// True when `candidate`, an XMP text the search found in `image`, stands
/// where exiftool reads XMP and so rewrites it when it writes XMP: a JPEG
/// APP1 XMP segment, a PNG text chunk "XML:com.adobe.xmp" (compressed too),
/// a raw profile that exiftool reads, a WebP "XMP " chunk, a GIF XMP
/// application extension, or the XMP field of a TIFF file.
bool exiftoolRewritesXmpAt(std::string_view image, const DescriptionCandidate& candidate);

/// The place, in words ("a WebP chunk 'XMP\0'"), of the XMP text `text`
/// that lies in `image`, when exiftool does not show it at all: a WebP
/// chunk other than "XMP ", as ImageMagick writes XMP into WebP files.
/// Nothing elsewhere.
std::optional<std::string> xmpPlaceExiftoolIgnores(std::string_view image, std::string_view text);

}  // namespace nft
