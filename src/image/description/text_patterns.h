#pragma once

#include <string_view>

#include "image/description/description_candidate.h"

namespace nft {

/// Searches `text` with the three description patterns, in this order, and
/// hands `visit` the first group of the leftmost match of each (only that
/// match counts), trimmed of Unicode white space:
///  1. an XMP Dublin Core description whose language alternative holds a
///     default-language entry:
///     <dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>
///  2. any default-language entry:
///     <rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>
///  3. a textual EXIF field: ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,})
/// Every byte is one character, so the search covers NUL and non-UTF-8
/// bytes too, and takes time linear in the text. `chunk` is passed on in
/// each candidate. Returns true when `visit` ended the search.
bool visitTextPatternCandidates(std::string_view text, const PngText* chunk, const DescriptionVisitor& visit);

}  // namespace nft
