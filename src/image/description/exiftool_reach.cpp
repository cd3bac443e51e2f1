/*
 * Tells where exiftool reads, and so rewrites, XMP by finding which container piece holds a text
 * that the search found. Candidate texts are views into the image bytes: offsetIn recovers their
 * offset from the pointers, and within checks that the text lies wholly inside a segment, chunk,
 * extension or field that the matching walker yields. In each walk the first piece that encloses
 * the text decides. For PNG raw profiles, lengthLine parses the length line and tells the form
 * exiftool reads (line end right after the digits) from the one with spaces or tabs between.
 */
#include "image/description/exiftool_reach.h"

#include <charconv>
#include <cstdint>

#include "image/containers/gif_blocks.h"
#include "image/containers/jpeg_segments.h"
#include "image/containers/png_chunks.h"
#include "image/containers/tiff_entries.h"
#include "image/containers/tiff_ifd.h"
#include "image/containers/webp_chunks.h"
#include "image/description/png_text_description.h"

namespace nft {

namespace {

constexpr unsigned char kApp1 = 0xE1;
// The JPEG XMP header includes its trailing NUL (29 bytes); the extended-XMP header is matched by
// prefix without one.
constexpr std::string_view kJpegXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kJpegExtendedXmpHeader = "http://ns.adobe.com/xmp/extension/";
constexpr std::string_view kGifXmpApplication = "XMP DataXMP";

// The six ASCII white space characters, with no locale involved.
bool isPerlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where `inner` begins in `outer`, which holds it; nothing when it lies elsewhere.
std::optional<std::size_t> offsetIn(std::string_view outer, std::string_view inner) {
  const auto begin = reinterpret_cast<std::uintptr_t>(outer.data());
  const auto at = reinterpret_cast<std::uintptr_t>(inner.data());
  // Nothing when `inner` starts before `outer`, starts past its end, or runs past its end; an
  // empty view at the very end gives outer.size().
  if (at < begin || at - begin > outer.size() || inner.size() > outer.size() - (at - begin)) return std::nullopt;
  return at - begin;
}

// True when [at, at + size) lies within the piece at `offset` of `length` bytes.
bool within(std::size_t at, std::size_t size, std::size_t offset, std::size_t length) {
  // Subtracts only after at >= offset, so nothing overflows. Example: at 20, size 5 in the piece
  // at 16 of length 10 gives 4 <= 10 and 5 <= 6, so true.
  return at >= offset && at - offset <= length && size <= length - (at - offset);
}

bool inJpegXmp(std::string_view jpeg, std::size_t at, std::size_t size) {
  JpegSegmentWalker walker(jpeg);
  while (const auto segment = walker.next()) {
    // Pieces that do not hold the text are skipped; the first that does answers, true only for an
    // APP1 with either XMP header.
    if (!within(at, size, segment->offset, segment->size)) continue;
    return segment->marker == kApp1 &&
           (segment->payload.starts_with(kJpegXmpHeader) || segment->payload.starts_with(kJpegExtendedXmpHeader));
  }
  return false;
}

bool inPngXmp(std::string_view png, std::size_t at, std::size_t size) {
  PngChunkWalker walker(png);
  while (const auto chunk = walker.next()) {
    if (!within(at, size, chunk->offset, chunk->size)) continue;
    // A chunk that does not read as a text chunk counts as not XMP.
    const auto text = readPngTextFields(*chunk);
    return text && text->keyword == kPngXmpKeyword;
  }
  return false;
}

bool inWebpXmp(std::string_view webp, std::size_t at, std::size_t size) {
  WebpChunkWalker walker(webp);
  while (const auto chunk = walker.next()) {
    if (within(at, size, chunk->offset, chunk->size)) return chunk->fourcc == "XMP ";
  }
  return false;
}

bool inGifXmp(std::string_view gif, std::size_t at, std::size_t size) {
  GifExtensionWalker walker(gif);
  while (const auto extension = walker.next()) {
    if (!within(at, size, extension->offset, extension->size)) continue;
    // It must be an application extension whose whole first sub-block equals kGifXmpApplication.
    return extension->label == kGifApplicationLabel && firstGifSubBlock(*extension) == kGifXmpApplication;
  }
  return false;
}

bool inTiffXmp(std::string_view tiff, std::size_t at, std::size_t size) {
  const auto directory = tiffFirstDirectory(tiff);
  // Only the XMP field of the first directory counts; a file without that directory or field gives
  // false.
  const auto field = directory ? readTiffField(tiff, *directory, kTiffXmp) : std::nullopt;
  if (!field) return false;
  const auto offset = offsetIn(tiff, field->value);
  return offset && within(at, size, *offset, field->value.size());
}

// A WebP fourcc as it reads: printable bytes as they are, a NUL as \0, others as \xNN.
std::string fourccInWords(std::string_view fourcc) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string words;
  for (const char c : fourcc) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      words += "\\0";
    } else if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '\'') {
      words += c;
    } else {
      words += "\\x";
      words += kDigits[byte >> 4];
      words += kDigits[byte & 0x0F];
    }
  }
  return words;
}

// The length line of a raw profile: its digits, after the name line and
// white space, and whether the line end follows them at once (else white
// space stands between).
struct LengthLine {
  std::size_t length;
  bool endsAtDigits;
};

std::optional<LengthLine> lengthLine(std::string_view text) {
  // The text must start with a line end, then hold a name line that ends in another.
  if (!text.starts_with('\n')) return std::nullopt;
  const std::size_t nameEnd = text.find('\n', 1);
  if (nameEnd == std::string_view::npos) return std::nullopt;
  std::size_t at = nameEnd + 1;
  while (at < text.size() && isPerlSpace(text[at])) ++at;
  std::size_t length = 0;
  // No digits, a sign, or a value beyond size_t all fail here, and the text does not count as a
  // raw profile.
  const auto [digitsEnd, error] = std::from_chars(text.data() + at, text.data() + text.size(), length);
  if (error != std::errc()) return std::nullopt;
  std::size_t end = static_cast<std::size_t>(digitsEnd - text.data());
  // Digits ended at once by a line end make the form that exiftool reads.
  if (end < text.size() && text[end] == '\n') return LengthLine{length, true};
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  // At least one space or tab, then a line end, is needed. Example: "\nxmp\n  1234 \n" gives
  // {1234, false}, while digits followed by another character, or by the text's end, give nothing.
  if (end == static_cast<std::size_t>(digitsEnd - text.data()) || end == text.size() || text[end] != '\n') {
    return std::nullopt;
  }
  return LengthLine{length, false};
}

}  // namespace

bool exiftoolReadsRawProfile(std::string_view text) {
  const auto line = lengthLine(text);
  return line && line->endsAtDigits;
}

bool hasGraphicsMagickLengthLine(std::string_view text) {
  const auto line = lengthLine(text);
  return line && !line->endsAtDigits;
}

std::optional<PngText> rawXmpExiftoolMisreads(std::string_view png, BoundedInflater& inflater) {
  PngTextWalker walker(png);
  while (const auto text = walker.next()) {
    // Only chunks in the raw-profile form are checked, all inflated within the caller's one
    // budget.
    if (pngXmpForm(*text) != PngXmpForm::kRawProfile) continue;
    const auto profile = readPngText(*text, inflater);
    // A profile that cannot be inflated within bounds counts as misread too, and the first such
    // chunk is returned.
    if (!profile || !exiftoolReadsRawProfile(*profile)) return text;
  }
  return std::nullopt;
}

bool exiftoolRewritesXmpAt(std::string_view image, const DescriptionCandidate& candidate) {
  if (candidate.chunk != nullptr) {
    // A packet a PNG text chunk holds compressed or as a raw profile.
    if (pngXmpForm(*candidate.chunk) != PngXmpForm::kRawProfile) return true;
    BoundedInflater inflater;
    const auto profile = readPngText(*candidate.chunk, inflater);
    return profile && exiftoolReadsRawProfile(*profile);
  }
  const auto at = offsetIn(image, candidate.text);
  // A text that does not lie in the image's own bytes is not counted as rewritten.
  if (!at) return false;
  const std::size_t size = candidate.text.size();
  if (image.starts_with("\xFF\xD8")) return inJpegXmp(image, *at, size);
  if (image.starts_with(kPngSignature)) return inPngXmp(image, *at, size);
  if (isWebp(image)) return inWebpXmp(image, *at, size);
  if (image.starts_with("GIF8")) return inGifXmp(image, *at, size);
  if (isTiff(image)) return inTiffXmp(image, *at, size);
  // File kinds not matched above give false.
  return false;
}

std::optional<std::string> xmpPlaceExiftoolIgnores(std::string_view image, std::string_view text) {
  const auto at = offsetIn(image, text);
  // Only WebP places are named, and only for a text lying in the image's bytes.
  if (!at || !isWebp(image)) return std::nullopt;
  WebpChunkWalker walker(image);
  while (const auto chunk = walker.next()) {
    if (!within(*at, text.size(), chunk->offset, chunk->size)) continue;
    // exiftool reads the "XMP " chunk, so it has no place to name.
    if (chunk->fourcc == "XMP ") return std::nullopt;
    return "a WebP chunk '" + fourccInWords(chunk->fourcc) + "'";
  }
  return std::nullopt;
}

}  // namespace nft
