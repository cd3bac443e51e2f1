#include "image/description/png_text_description.h"

#include "image/description/exif_description.h"
#include "image/description/raw_profile.h"
#include "image/description/text_patterns.h"
#include "util/unicode.h"

namespace nft {

std::optional<RawProfile> readRawProfile(const PngText& text, BoundedInflater& inflater) {
  const auto hex = text.compressed ? inflater.inflate(text.body) : inflater.admitStored(text.body);
  return hex ? decodeRawProfile(*hex) : std::nullopt;
}

bool isRawExifProfile(const PngText& text) {
  return text.keyword == kPngRawExifKeyword || text.keyword == kPngRawApp1Keyword;
}

PngXmpForm pngXmpForm(const PngText& text) {
  if (text.keyword == kPngRawXmpKeyword) return PngXmpForm::kRawProfile;
  if (text.keyword != kPngXmpKeyword) return PngXmpForm::kNone;
  if (text.compressed) return PngXmpForm::kCompressed;
  return text.chunk.type == "iTXt" ? PngXmpForm::kPlain : PngXmpForm::kTextChunk;
}

namespace {


// Hands `visit` the candidates that the text patterns find in the packet
// that `text` holds compressed or hex-encoded, if it holds one. A raw
// profile whose length is padded is left for later, and `paddedSeen` set.
bool visitEncodedXmp(const PngText& text, BoundedInflater& inflater, const DescriptionVisitor& visit,
                     bool& paddedSeen) {
  switch (pngXmpForm(text)) {
    case PngXmpForm::kCompressed: {
      const auto packet = inflater.inflate(text.body);
      return packet && visitTextPatternCandidates(*packet, &text, visit);
    }
    case PngXmpForm::kRawProfile: {
      const auto profile = readRawProfile(text, inflater);
      if (!profile) return false;
      if (profile->length == RawProfileLength::kPadded) {
        paddedSeen = true;
        return false;
      }
      return visitTextPatternCandidates(profile->bytes, &text, visit);
    }
    default:
      return false;
  }
}

bool visitDescriptionTexts(std::string_view png, BoundedInflater& inflater, const DescriptionVisitor& visit) {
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

// The raw XMP profiles passed over at first for their padded length. They
// come after the Description texts, so that a PNG whose description those
// or the other XMP give gives the same answer whether or not it has one.
bool visitPaddedXmpProfiles(std::string_view png, BoundedInflater& inflater, const DescriptionVisitor& visit) {
  PngTextWalker packets(png);
  while (const auto text = packets.next()) {
    if (pngXmpForm(*text) != PngXmpForm::kRawProfile) continue;
    const auto profile = readRawProfile(*text, inflater);
    if (profile && profile->length == RawProfileLength::kPadded &&
        visitTextPatternCandidates(profile->bytes, &*text, visit)) {
      return true;
    }
  }
  return false;
}


// EXIF as exiv2 keeps it in a PNG: a raw profile of "Exif\0\0" and TIFF data.
bool visitRawExifProfiles(std::string_view png, BoundedInflater& inflater, const DescriptionVisitor& visit) {
  PngTextWalker profiles(png);
  while (const auto text = profiles.next()) {
    if (!isRawExifProfile(*text)) continue;
    const auto profile = readRawProfile(*text, inflater);
    const auto description = profile ? readExifBlockImageDescription(profile->bytes) : std::nullopt;
    if (description &&
        visit({DescriptionField::kExifImageDescription, &*text, trimUnicodeSpace(*description)})) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool visitPngTextCandidates(std::string_view png, BoundedInflater& inflater, const DescriptionVisitor& visit) {
  bool paddedSeen = false;
  PngTextWalker packets(png);
  while (const auto text = packets.next()) {
    if (visitEncodedXmp(*text, inflater, visit, paddedSeen)) return true;
  }
  if (visitDescriptionTexts(png, inflater, visit)) return true;
  // Read again only when there is one, so that other files cost what they did.
  if (paddedSeen && visitPaddedXmpProfiles(png, inflater, visit)) return true;
  return visitRawExifProfiles(png, inflater, visit);
}

}  // namespace nft
