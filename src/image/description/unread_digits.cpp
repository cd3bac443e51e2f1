/*
 * Looks for a hex description in an image field that the description search does not read, so that
 * a failure message can point to it. findUnreadDigits tries the container's own comments, then
 * EXIF, then a JPEG's IPTC caption, then XMP, and returns the first hit. Each hit names its field
 * and, when exiftool would copy that very value, its exiftool tag.
 */
#include "image/description/unread_digits.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "image/containers/gif_blocks.h"
#include "image/containers/inflate.h"
#include "image/containers/iptc_records.h"
#include "image/containers/jpeg_segments.h"
#include "image/containers/png_chunks.h"
#include "image/containers/png_text.h"
#include "image/description/hex_description.h"
#include "image/description/png_text_description.h"
#include "image/description/unread_digits_in_exif.h"
#include "image/description/unread_digits_in_xmp.h"
#include "util/unicode.h"

namespace nft {

namespace {

// JPEG marker bytes: COM holds a comment, and APP13 holds Photoshop resources, among them IPTC.
constexpr unsigned char kComment = 0xFE;
constexpr unsigned char kApp13 = 0xED;
// A GIF comment is joined from its pieces only up to this size: 32 digits
// with room for spaces around them, never a whole file.
constexpr std::size_t kLongestGifComment = 4096;

std::optional<UnreadDigits> inJpegComment(std::string_view jpeg) {
  JpegSegmentWalker walker(jpeg);
  // Cleared once a COM segment has been passed. File:Comment would copy that earlier one, so a
  // later hit gets an empty tag.
  bool first = true;
  while (const auto segment = walker.next()) {
    if (segment->marker != kComment) continue;
    if (holdsHexDescription(segment->payload)) {
      return UnreadDigits{"its JPEG comment (a COM segment)", first ? "File:Comment" : ""};
    }
    first = false;
  }
  return std::nullopt;
}

std::optional<UnreadDigits> inGifComment(std::string_view gif) {
  GifExtensionWalker walker(gif);
  bool first = true;
  while (const auto extension = walker.next()) {
    if (extension->label != kGifCommentLabel) continue;
    // A comment that cannot be joined within the limit is not checked, but it still clears first.
    const auto text = joinGifSubBlocks(extension->subBlocks, kLongestGifComment);
    if (text && holdsHexDescription(*text)) return UnreadDigits{"its GIF comment", first ? "File:Comment" : ""};
    first = false;
  }
  return std::nullopt;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The language tag of an iTXt chunk; empty for other chunks, or none.
std::string_view languageOf(const PngText& text) {
  if (text.chunk.type != "iTXt") return {};
  // Keyword, its NUL, compression flag and method, then the tag up to a NUL.
  const std::string_view rest = text.chunk.data.substr(text.keyword.size() + 3);
  // For keyword "Title" the tag starts at index 8. With no NUL after it, the tag runs to the end
  // of the data.
  return rest.substr(0, rest.find('\0'));
}

bool isTagWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// exiftool names a PNG text by its keyword, and by its language after a dash.
std::string exiftoolPngTag(const PngText& text) {
  const std::string_view language = languageOf(text);
  if (language.empty()) return "PNG:" + std::string(text.keyword);
  // A language with bytes other than letters, digits and dashes gets no exiftool name at all.
  if (!isTagWord(language)) return "";
  return "PNG:" + std::string(text.keyword) + "-" + std::string(language);
}

bool isPointedKeyword(const PngText& text) {
  constexpr std::array<std::string_view, 4> kKeywords = {"comment", "title", "imagedescription", "description"};
  // The exact keyword Description is left out because the search reads it. Other cases, such as
  // description, are kept.
  if (text.keyword == kPngDescriptionKeyword) return false;
  return std::ranges::any_of(kKeywords, [&](std::string_view k) { return equalIgnoringCase(k, text.keyword); });
}

// True when no text chunk before `text` has its keyword and language (in
// any case): exiftool copies the first of them.
bool isFirstOfItsName(std::string_view png, const PngText& text) {
  PngTextWalker walker(png);
  while (const auto earlier = walker.next()) {
    // Chunks come in file order, so reaching the offset of `text` itself ends the look for earlier
    // ones.
    if (earlier->chunk.offset >= text.chunk.offset) break;
    if (equalIgnoringCase(earlier->keyword, text.keyword) &&
        equalIgnoringCase(languageOf(*earlier), languageOf(text))) {
      return false;
    }
  }
  return true;
}

std::optional<UnreadDigits> inPngText(std::string_view png) {
  BoundedInflater inflater;
  PngTextWalker walker(png);
  while (const auto text = walker.next()) {
    if (!isPointedKeyword(*text)) continue;
    // One inflater serves every chunk. A chunk that cannot be read or inflated is passed over.
    const auto content = readPngText(*text, inflater);
    if (!content || !holdsHexDescription(*content)) continue;
    return UnreadDigits{"its " + namePngTextChunk(*text), isFirstOfItsName(png, *text) ? exiftoolPngTag(*text) : ""};
  }
  return std::nullopt;
}

std::optional<UnreadDigits> inIptcCaption(std::string_view jpeg) {
  JpegSegmentWalker walker(jpeg);
  bool first = true;
  while (const auto segment = walker.next()) {
    if (segment->marker != kApp13 || !segment->payload.starts_with(kPhotoshopHeader)) continue;
    const auto iim = findPhotoshopResource(segment->payload.substr(kPhotoshopHeader.size()), kPhotoshopIptcResource);
    const auto caption = iim ? findIptcDataset(*iim, kIptcApplicationRecord, kIptcCaptionAbstract) : std::nullopt;
    // A segment with no caption does not clear first, unlike a COM segment without digits.
    if (!caption) continue;
    if (holdsHexDescription(*caption)) {
      return UnreadDigits{"its IPTC Caption-Abstract", first ? "IPTC:Caption-Abstract" : ""};
    }
    first = false;
  }
  return std::nullopt;
}

std::optional<UnreadDigits> inContainerComments(std::string_view image) {
  // Only one container is tried, chosen by the leading bytes. Other files fall through with
  // nothing.
  if (image.starts_with("\xFF\xD8")) return inJpegComment(image);
  if (image.starts_with("GIF8")) return inGifComment(image);
  if (image.starts_with(kPngSignature)) return inPngText(image);
  return std::nullopt;
}

}  // namespace

bool holdsHexDescription(std::string_view text) {
  // Bytes after the first NUL are dropped before trimming, so trailing NUL padding does not spoil
  // a description.
  const std::string_view trimmed = trimUnicodeSpace(text.substr(0, text.find('\0')));
  return !trimmed.empty() && isValidHexString(trimmed);
}

std::optional<UnreadDigits> findUnreadDigits(std::string_view image) {
  if (auto found = inContainerComments(image)) return found;
  if (auto found = unreadDigitsInExif(image)) return found;
  // IPTC is read only from JPEG segments. Other formats go straight on to XMP.
  if (image.starts_with("\xFF\xD8")) {
    if (auto found = inIptcCaption(image)) return found;
  }
  return unreadDigitsInXmp(image);
}

}  // namespace nft
