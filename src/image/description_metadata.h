#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nft {

/// Searches the bytes of an image, as one text, for its hex description.
/// Three patterns are tried in order, and only the leftmost match of each:
///  1. an XMP Dublin Core description whose language alternative holds a
///     default-language entry:
///     <dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>
///  2. any default-language entry:
///     <rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>
///  3. a textual EXIF field: ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,})
/// The first group, trimmed of Unicode white space, is returned as found if
/// it is a hex description. Every byte is one character, so the search
/// covers NUL and non-UTF-8 bytes too, and takes time linear in the text.
/// Only when none of the three yields a hex description, the ImageDescription
/// of the image's binary EXIF data (findExifImageDescription), trimmed the
/// same way, is tested the same way.
std::expected<std::string, std::string> extractDescriptionFromMetadata(std::string_view imageData);

}  // namespace nft
