/*
 * Turns what the search and exiftool's reach show about an image into advice that names an
 * exiftool command. exiftoolTargetFor picks the field, which is XMP by default. It picks EXIF when
 * exiftool would spoil a PNG raw XMP profile, or when an XMP description it does not rewrite would
 * be found first. It picks none when the file kind takes no EXIF. Both advice builders start from
 * that target, and pointToUnreadDigits also moves from XMP to EXIF over a caption. Each helper
 * runs its own pass of visitDescriptionCandidates over the bytes.
 */
#include "image/description/exiftool_advice.h"

#include "image/containers/file_type.h"
#include "image/containers/inflate.h"
#include "image/containers/png_chunks.h"
#include "image/containers/tiff_ifd.h"
#include "image/containers/webp_chunks.h"
#include "image/description/description_metadata.h"
#include "image/description/exiftool_reach.h"
#include "image/description/hex_description.h"
#include "util/shell_quote.h"

namespace nft {

namespace {

using Field = ExiftoolTarget::Field;

// A RIFF file counts only when it is WebP, and any kind outside the three named ones only when it
// is TIFF.
bool exiftoolWritesExif(std::string_view image) {
  switch (detectFileKind(image)) {
    case FileKind::kJpeg:
    case FileKind::kPng:
      return true;
    case FileKind::kRiff:
      return isWebp(image);
    default:
      return isTiff(image);
  }
}

// Any field but kExif gives the XMP tag; both callers return before they get here with kNone.
std::string_view tagOf(Field field) { return field == Field::kExif ? "EXIF:ImageDescription" : "XMP-dc:Description"; }

// Why an XMP description of `image` that the search finds first would stay
// before the one exiftool writes, if one would.
std::optional<std::string> xmpDescriptionInTheWay(std::string_view image) {
  // Stays empty when no XMP description stands in the way.
  std::optional<std::string> because;
  visitDescriptionCandidates(image, [&](const DescriptionCandidate& candidate) {
    // Only what the search sees in the file's own bytes stands before what
    // exiftool writes: a packet a PNG holds compressed comes after them.
    if (candidate.field != DescriptionField::kXmpDescription || candidate.chunk != nullptr ||
        exiftoolRewritesXmpAt(image, candidate)) {
      // Returning false lets the search go on to later candidates.
      return false;
    }
    // Only a WebP chunk other than "XMP " gets a place in words; elsewhere the reason stays
    // general.
    const auto place = xmpPlaceExiftoolIgnores(image, candidate.text);
    because = "its XMP description stands " + (place ? "in " + *place + ", which exiftool does not read"
                                                     : std::string("where exiftool does not rewrite it")) +
              ", and the search would find it first";
    // The first blocking candidate is enough, so the search ends here.
    return true;
  });
  return because;
}

// True when the search found a caption (text that is not a key) in the XMP
// description: copying the digits there would replace it, where EXIF, which
// the search reads after a caption, keeps it.
bool xmpDescriptionIsACaption(std::string_view image) {
  bool caption = false;
  visitDescriptionCandidates(image, [&](const DescriptionCandidate& candidate) {
    // Empty XMP descriptions are skipped; the first non-empty one decides, and it is a caption
    // when it is not valid hex.
    if (candidate.field != DescriptionField::kXmpDescription || candidate.text.empty()) return false;
    caption = !isValidHexString(candidate.text);
    return true;
  });
  return caption;
}

std::string withReason(const ExiftoolTarget& target) {
  // An XMP target has no reason, so nothing is added.
  return target.because.empty() ? "" : " (not as XMP: " + target.because + ")";
}

}  // namespace

ExiftoolTarget exiftoolTargetFor(std::string_view image) {
  std::optional<std::string> because;
  // The raw-profile check runs only on PNG and comes first, so its reason wins over the
  // XMP-in-the-way one.
  if (image.starts_with(kPngSignature)) {
    BoundedInflater inflater;
    if (const auto misread = rawXmpExiftoolMisreads(image, inflater)) {
      because = "exiftool misreads the raw profile in its " + namePngTextChunk(*misread) + " and would spoil it";
    }
  }
  if (!because) because = xmpDescriptionInTheWay(image);
  // No obstacle: the default target, XMP with an empty reason.
  if (!because) return {};
  // With a reason but no EXIF for this file kind, the target is kNone and keeps the reason for the
  // message.
  return {exiftoolWritesExif(image) ? Field::kExif : Field::kNone, *std::move(because)};
}

std::string giveADescriptionAdvice(std::string_view image, const std::string& path, std::string_view whom) {
  return giveADescriptionAdvice(exiftoolTargetFor(image), path, whom);
}

std::string giveADescriptionAdvice(const ExiftoolTarget& target, const std::string& path, std::string_view whom) {
  if (target.field == Field::kNone) {
    return "exiftool cannot give " + std::string(whom) + " a description that the search finds: " + target.because;
  }
  return "give " + std::string(whom) + " a description with `exiftool -" + std::string(tagOf(target.field)) +
         "=<32 hex digits> " + shellQuotePath(path) + "`" + withReason(target);
}

std::string pointToUnreadDigits(const UnreadDigits& digits, std::string_view image, const std::string& path) {
  const std::string stand = "32 hex digits stand in " + digits.field + ", which the search does not read";
  ExiftoolTarget target = exiftoolTargetFor(image);
  // The switch happens only when nothing blocked XMP, the XMP description is a caption, and
  // exiftool writes EXIF here.
  if (target.field == Field::kXmp && xmpDescriptionIsACaption(image) && exiftoolWritesExif(image)) {
    target = {Field::kExif, "its XMP description holds a caption, which that would replace"};
  }
  if (target.field == Field::kNone) return stand + ", and exiftool cannot copy them where it does: " + target.because;
  const std::string tag(tagOf(target.field));
  // With a known source tag, the command copies through "<", e.g.
  // '-XMP-dc:Description<File:Comment', quoted whole because of the "<". Without one, the user
  // types the digits in.
  const std::string argument =
      digits.exiftoolTag.empty() ? "-" + tag + "=<32 hex digits>" : shellQuote("-" + tag + "<" + digits.exiftoolTag);
  return stand + "; copy them where it does with `exiftool " + argument + " " + shellQuotePath(path) + "`" +
         withReason(target);
}

}  // namespace nft
