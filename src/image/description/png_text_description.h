#pragma once

#include <string_view>

#include "image/containers/inflate.h"
#include "image/containers/png_text.h"
#include "image/description/description_candidate.h"
#include "image/description/raw_profile.h"

namespace nft {

inline constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";
inline constexpr std::string_view kPngRawXmpKeyword = "Raw profile type xmp";
inline constexpr std::string_view kPngDescriptionKeyword = "Description";
inline constexpr std::string_view kPngRawExifKeyword = "Raw profile type exif";  // exiv2 writes EXIF so
inline constexpr std::string_view kPngRawApp1Keyword = "Raw profile type APP1";  // older ImageMagick did

/// The forms in which PNG text chunks hold XMP.
enum class PngXmpForm {
  kNone,        // not XMP
  kPlain,       // an uncompressed iTXt chunk "XML:com.adobe.xmp", the form XMP writers put in a PNG
  kCompressed,  // "XML:com.adobe.xmp" compressed: an iTXt with its flag set, or a zTXt
  kTextChunk,   // "XML:com.adobe.xmp" in a tEXt chunk
  kRawProfile,  // "Raw profile type xmp" in any text chunk: ImageMagick's hex form
};

PngXmpForm pngXmpForm(const PngText& text);

/// The profile that a raw profile chunk holds. It is decoded into memory,
/// half the size of its hex text, stored or inflated: either way the text
/// counts against `inflater`'s bounds.
std::optional<RawProfile> readRawProfile(const PngText& text, BoundedInflater& inflater);

/// True for a raw profile that holds EXIF: keyed "Raw profile type exif"
/// or "Raw profile type APP1".
bool isRawExifProfile(const PngText& text);

/// Hands `visit` the candidates that a PNG's text chunks hold, in this
/// order:
///  1. chunk by chunk, those that the text patterns find in each XMP
///     packet held compressed or hex-encoded (the forms kCompressed and
///     kRawProfile, the raw profile's length laid out as written), unpacked;
///  2. the text of each chunk keyed "Description" (inflated when
///     compressed), trimmed;
///  3. chunk by chunk, those that the text patterns find in each raw XMP
///     profile whose length is padded with other white space;
///  4. chunk by chunk, the EXIF ImageDescription (readExifBlockImageDescription)
///     of each raw profile keyed "Raw profile type exif" or "Raw profile
///     type APP1", trimmed.
/// Everything is inflated by `inflater`, within its bounds; a chunk that
/// cannot be read holds no candidate. Returns true when `visit` ended the
/// search.
bool visitPngTextCandidates(std::string_view png, BoundedInflater& inflater, const DescriptionVisitor& visit);

}  // namespace nft
