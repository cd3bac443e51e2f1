#include "image/description/description_metadata.h"

#include <optional>

#include "image/containers/inflate.h"
#include "image/containers/png_chunks.h"
#include "image/description/exif_description.h"
#include "image/description/hex_description.h"
#include "image/description/png_text_description.h"
#include "image/description/text_patterns.h"
#include "util/unicode.h"

namespace nft {

namespace {

constexpr std::string_view kNotFound = "no valid hex description found in EXIF or XMP description fields";

}  // namespace

void visitDescriptionCandidates(std::string_view imageData, const DescriptionVisitor& visit,
                                const TextPatternLeads* leads) {
  if (visitTextPatternCandidates(imageData, nullptr, visit, leads)) return;
  // Cameras and exiftool write the description as binary EXIF, which no
  // text pattern can see; PNG text chunks may hold it compressed. They
  // come after the patterns, so that a file the patterns already serve
  // gives the same answer as ever.
  if (const auto exif = findExifImageDescription(imageData)) {
    if (visit({DescriptionField::kExifImageDescription, nullptr, trimUnicodeSpace(*exif)})) return;
  }
  if (!imageData.starts_with(kPngSignature)) return;
  BoundedInflater inflater;
  visitPngTextCandidates(imageData, inflater, visit);
}

std::expected<std::string, std::string> extractDescriptionFromMetadata(std::string_view imageData,
                                                                       const TextPatternLeads* leads) {
  std::optional<std::string> found;
  visitDescriptionCandidates(
      imageData,
      [&found](const DescriptionCandidate& candidate) {
        if (candidate.text.empty() || !isValidHexString(candidate.text)) return false;
        found = std::string(candidate.text);
        return true;
      },
      leads);
  if (!found) return std::unexpected(std::string(kNotFound));
  return *std::move(found);
}

}  // namespace nft
