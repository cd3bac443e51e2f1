/*
 * Sorts PNG text chunks into XMP forms by keyword and unpacks the encoded forms within one inflate
 * budget. Candidates are then offered to a visitor in two passes, the budget shared between them.
 */
#include "image/png_text_description.h"

#include "image/raw_profile.h"
#include "image/text_patterns.h"
#include "util/unicode.h"

namespace nft {

PngXmpForm pngXmpForm(const PngText& text) {
  // The raw-profile keyword is matched before anything else, whether or not the chunk is
  // compressed.
  if (text.keyword == kPngRawXmpKeyword) return PngXmpForm::kRawProfile;
  if (text.keyword != kPngXmpKeyword) return PngXmpForm::kNone;
  if (text.compressed) return PngXmpForm::kCompressed;
  // An uncompressed chunk with the XMP keyword is kPlain only as iTXt; tEXt gives kTextChunk.
  return text.chunk.type == "iTXt" ? PngXmpForm::kPlain : PngXmpForm::kTextChunk;
}

std::optional<std::string> unpackEncodedXmp(const PngText& text, InflateBudget& budget) {
  switch (pngXmpForm(text)) {
    case PngXmpForm::kCompressed:
      return inflateBounded(text.body, budget);
    case PngXmpForm::kRawProfile: {
      const auto content = readPngText(text, budget);
      // A raw profile may itself be stored compressed, so it is read, and inflated when needed,
      // before being decoded.
      return content ? decodeRawProfile(content->view()) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

bool visitPngTextCandidates(std::string_view png, InflateBudget& budget, const DescriptionVisitor& visit) {
  PngTextWalker packets(png);
  while (const auto text = packets.next()) {
    const auto packet = unpackEncodedXmp(*text, budget);
    if (packet && visitTextPatternCandidates(*packet, &*text, visit)) return true;
  }
  // This walker starts again at the first chunk, so every XMP packet is offered before any
  // description text, whatever their order in the file.
  PngTextWalker descriptions(png);
  while (const auto text = descriptions.next()) {
    if (text->keyword != kPngDescriptionKeyword) continue;
    const auto content = readPngText(*text, budget);
    if (content && visit({DescriptionField::kPngDescriptionText, &*text, trimUnicodeSpace(content->view())})) {
      return true;
    }
  }
  return false;
}

}  // namespace nft
