#pragma once

#include <functional>
#include <string_view>

#include "image/containers/png_text.h"

namespace nft {

/// The kinds of field where a description may stand.
enum class DescriptionField {
  kXmpDescription,        // <dc:description><rdf:Alt><rdf:li xml:lang="x-default">
  kXmpDefaultEntry,       // the first <rdf:li xml:lang="x-default"> of any kind
  kImageDescriptionText,  // a text line "ImageDescription: ..."
  kExifImageDescription,  // binary EXIF, tag 0x010E of IFD0
  kPngDescriptionText,    // a PNG text chunk keyed "Description"
};

/// A text found where a description may stand, trimmed of Unicode white
/// space; it is the description only if it is a hex description.
struct DescriptionCandidate {
  DescriptionField field;
  /// The PNG text chunk that held the text compressed or encoded, or the
  /// Description chunk; null when the text stands in the file's own bytes.
  const PngText* chunk;
  std::string_view text;
};

/// Called with each candidate in turn; returns true to end the search.
using DescriptionVisitor = std::function<bool(const DescriptionCandidate&)>;

}  // namespace nft
