#include "image/description/png_text_description.h"

#include "image/description/raw_profile.h"
#include "image/description/text_patterns.h"
#include "util/unicode.h"

namespace nft {

PngXmpForm pngXmpForm(const PngText& text) {
  if (text.keyword == kPngRawXmpKeyword) return PngXmpForm::kRawProfile;
  if (text.keyword != kPngXmpKeyword) return PngXmpForm::kNone;
  if (text.compressed) return PngXmpForm::kCompressed;
  return text.chunk.type == "iTXt" ? PngXmpForm::kPlain : PngXmpForm::kTextChunk;
}

namespace {

// Hands `visit` the candidates that the text patterns find in the packet
// that `text` holds compressed or hex-encoded, if it holds one.
bool visitEncodedXmp(const PngText& text, BoundedInflater& inflater, const DescriptionVisitor& visit) {
  switch (pngXmpForm(text)) {
    case PngXmpForm::kCompressed: {
      const auto packet = inflater.inflate(text.body);
      return packet && visitTextPatternCandidates(*packet, &text, visit);
    }
    case PngXmpForm::kRawProfile: {
      // Its packet is decoded into memory, half the size of its hex text,
      // stored or inflated: either way the text counts against the file's bounds.
      const auto profile = text.compressed ? inflater.inflate(text.body) : inflater.admitStored(text.body);
      const auto packet = profile ? decodeRawProfile(*profile) : std::nullopt;
      return packet && visitTextPatternCandidates(*packet, &text, visit);
    }
    default:
      return false;
  }
}

}  // namespace

bool visitPngTextCandidates(std::string_view png, BoundedInflater& inflater, const DescriptionVisitor& visit) {
  PngTextWalker packets(png);
  while (const auto text = packets.next()) {
    if (visitEncodedXmp(*text, inflater, visit)) return true;
  }
  PngTextWalker descriptions(png);
  while (const auto text = descriptions.next()) {
    if (text->keyword != kPngDescriptionKeyword) continue;
    const auto content = readPngText(*text, inflater);
    if (content && visit({DescriptionField::kPngDescriptionText, &*text, trimUnicodeSpace(*content)})) {
      return true;
    }
  }
  return false;
}

}  // namespace nft
