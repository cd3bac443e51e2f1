#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nft {

/// How the length line of a raw profile is laid out.
enum class RawProfileLength {
  kAsWritten,  // spaces, the digits, a line end: the only way ImageMagick and exiv2 write it
  kPadded,     // any other white space around the digits, as ImageMagick reads it too
               // (GraphicsMagick writes "    2896 \n", a space after the digits)
};

/// A profile decoded from its hex form, and how its length was laid out.
struct RawProfile {
  std::string bytes;
  RawProfileLength length = RawProfileLength::kAsWritten;
};

/// The profile that an ImageMagick "raw profile" text holds, as PNG text
/// chunks keyed "Raw profile type NAME" carry one: a line end, a line with
/// the profile's name, its length in bytes in decimal, then the bytes as
/// pairs of hex digits across lines. White space (spaces, tabs, line ends)
/// may stand before and must stand after the length's digits, and is passed
/// over between the hex digits; anything else, a length of more bytes than
/// the digits give, or a text of another shape gives nothing. What follows
/// the last pair is ignored. Nothing is allocated for a length that the
/// text cannot hold.
std::optional<RawProfile> decodeRawProfile(std::string_view text);

}  // namespace nft
