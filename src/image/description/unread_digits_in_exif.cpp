#include "image/description/unread_digits_in_exif.h"

#include <string>

#include "image/containers/heif_brands.h"
#include "image/containers/heif_items.h"
#include "image/containers/inflate.h"
#include "image/containers/jpeg_segments.h"
#include "image/containers/png_chunks.h"
#include "image/containers/tiff_entries.h"
#include "image/containers/tiff_ifd.h"
#include "image/containers/webp_chunks.h"
#include "image/description/exif_description.h"
#include "image/description/png_text_description.h"
#include "util/unicode.h"

namespace nft {

namespace {

constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr unsigned char kApp1 = 0xE1;
constexpr std::size_t kCharacterCodeSize = 8;
// Text that is decoded into memory (from UTF-16) is decoded only up to this
// size: 32 digits with room for spaces around them, never a whole file.
constexpr std::size_t kLongestDecodedText = 4096;

struct ExifBlock {
  std::string_view tiff;
  bool first;  // the EXIF block exiftool reads
};

// The TIFF structure of an EXIF block; some writers keep the JPEG-style
// "Exif\0\0" header in PNG and WebP too.
std::string_view tiffOf(std::string_view block) {
  if (block.starts_with(kExifHeader)) block.remove_prefix(kExifHeader.size());
  return block;
}

// Calls `visit` with each EXIF block of `image` in file order until it gives a result.
template <typename Visit>
std::optional<UnreadDigits> forEachExifBlock(std::string_view image, Visit visit) {
  bool first = true;
  auto next = [&](std::string_view block) {
    auto found = visit(ExifBlock{tiffOf(block), first});
    first = false;
    return found;
  };
  if (image.starts_with("\xFF\xD8")) {
    JpegSegmentWalker walker(image);
    while (const auto segment = walker.next()) {
      if (segment->marker != kApp1 || !segment->payload.starts_with(kExifHeader)) continue;
      if (auto found = next(segment->payload)) return found;
    }
  } else if (image.starts_with(kPngSignature)) {
    PngChunkWalker walker(image);
    while (const auto chunk = walker.next()) {
      if (chunk->type != "eXIf") continue;
      if (auto found = next(chunk->data)) return found;
    }
    // exiv2 keeps a PNG's EXIF as a raw profile instead.
    BoundedInflater inflater;
    PngTextWalker texts(image);
    while (const auto text = texts.next()) {
      if (!isRawExifProfile(*text)) continue;
      const auto profile = readRawProfile(*text, inflater);
      if (!profile) continue;
      if (auto found = next(profile->bytes)) return found;
    }
  } else if (isWebp(image)) {
    WebpChunkWalker walker(image);
    while (const auto chunk = walker.next()) {
      if (chunk->fourcc != "EXIF") continue;
      if (auto found = next(chunk->data)) return found;
    }
  } else if (isTiff(image)) {
    return next(image);
  } else if (heifKindOf(image) != HeifKind::kNone) {
    const HeifItems items = findHeifItemsOfType(image, "Exif");
    for (const std::string_view item : items.all()) {
      const auto block = exifBlockOfHeifItem(item);
      if (!block) continue;
      if (auto found = next(*block)) return found;
    }
  }
  return std::nullopt;
}

bool holdsHexInUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() > kLongestDecodedText) return false;
  return holdsHexDescription(utf16ToUtf8(bytes, bigEndian));
}

// A UserComment opens with eight bytes that name its character code.
bool userCommentHoldsHex(const TiffField& field) {
  const std::string_view code = field.value.substr(0, kCharacterCodeSize);
  const std::string_view text = field.value.substr(code.size());
  if (code == std::string_view("ASCII\0\0\0", 8) || code == std::string_view("\0\0\0\0\0\0\0\0", 8)) {
    return holdsHexDescription(text);
  }
  if (code != std::string_view("UNICODE\0", 8)) return false;
  // In the byte order of the EXIF data, unless a byte order mark says otherwise.
  if (text.starts_with("\xFF\xFE")) return holdsHexInUtf16(text.substr(2), false);
  if (text.starts_with("\xFE\xFF")) return holdsHexInUtf16(text.substr(2), true);
  return holdsHexInUtf16(text, field.bigEndian);
}

std::optional<UnreadDigits> inExifBlock(const ExifBlock& block) {
  auto found = [&](std::string_view field, std::string_view tag) {
    return UnreadDigits{"its EXIF " + std::string(field), block.first ? "EXIF:" + std::string(tag) : ""};
  };
  const auto ifd0 = tiffFirstDirectory(block.tiff);
  if (!ifd0) return std::nullopt;
  if (const auto exif = readTiffSubDirectory(block.tiff, *ifd0, kTiffExifDirectory)) {
    const auto comment = readTiffField(block.tiff, *exif, kExifUserComment);
    if (comment && userCommentHoldsHex(*comment)) return found("UserComment", "UserComment");
  }
  // Windows writes these as UTF-16LE whatever the byte order of the EXIF data.
  for (const auto& [tag, name] : {std::pair{kExifXpComment, "XPComment"}, std::pair{kExifXpTitle, "XPTitle"}}) {
    const auto field = readTiffField(block.tiff, *ifd0, tag);
    if (field && holdsHexInUtf16(field->value, false)) return found(name, name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<UnreadDigits> unreadDigitsInExif(std::string_view image) { return forEachExifBlock(image, inExifBlock); }

}  // namespace nft
