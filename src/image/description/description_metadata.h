#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "image/description/description_candidate.h"

namespace nft {

/// Hands `visit` every text that stands where a description may, in the
/// order the search tries them, until it returns true:
///  1. the three text patterns over the whole file (visitTextPatternCandidates);
///  2. the ImageDescription of the binary EXIF data (findExifImageDescription);
///  3. in a PNG, the XMP its text chunks hold compressed or hex-encoded,
///     searched with the same patterns, then its text chunks keyed
///     "Description" (visitPngTextCandidates), all inflated within one
///     budget for the file.
void visitDescriptionCandidates(std::string_view imageData, const DescriptionVisitor& visit);

/// Searches the bytes of an image for its hex description: the first
/// candidate of visitDescriptionCandidates that is not empty and is a hex
/// description, returned as found. The places after the text patterns are
/// fallbacks only: a file that the patterns serve gives the same answer as
/// if they were not there.
std::expected<std::string, std::string> extractDescriptionFromMetadata(std::string_view imageData);

}  // namespace nft
