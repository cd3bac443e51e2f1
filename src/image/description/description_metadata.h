#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "image/description/description_candidate.h"
#include "image/description/text_patterns.h"

namespace nft {

/// Hands `visit` every text that stands where a description may, in the
/// order the search tries them, until it returns true:
///  1. the three text patterns over the whole file (visitTextPatternCandidates);
///  2. the ImageDescription of the binary EXIF data (findExifImageDescription),
///     the Exif item of a HEIF or AVIF file included;
///  3. in a PNG, what its text chunks hold (visitPngTextCandidates), all
///     inflated within one budget for the file: the XMP they hold
///     compressed or hex-encoded, searched with the same patterns; the
///     chunks keyed "Description"; then raw XMP profiles whose length is
///     padded with white space (as GraphicsMagick writes them); and last
///     the EXIF ImageDescription of raw EXIF profiles (as exiv2 writes them).
/// No HEIF file holds any place of step 3, so its Exif item stands with
/// the other EXIF; the two kinds of raw profile at the end of step 3 come
/// after everything else a PNG holds, so that a PNG that the other places
/// serve gives the same answer whether or not it has them.
/// With `leads` scanned from exactly `imageData`, step 1 starts each
/// pattern where its lead first occurs (see visitTextPatternCandidates).
void visitDescriptionCandidates(std::string_view imageData, const DescriptionVisitor& visit,
                                const TextPatternLeads* leads = nullptr);

/// Searches the bytes of an image for its hex description: the first
/// candidate of visitDescriptionCandidates that is not empty and is a hex
/// description, returned as found. The places after the text patterns are
/// fallbacks only: a file that the patterns serve gives the same answer as
/// if they were not there.
std::expected<std::string, std::string> extractDescriptionFromMetadata(std::string_view imageData,
                                                                       const TextPatternLeads* leads = nullptr);

}  // namespace nft
