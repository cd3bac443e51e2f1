#include "builder/description_messages.h"

#include <optional>

#include "image/containers/file_type.h"
#include "image/description/description_mask.h"
#include "image/description/description_metadata.h"
#include "image/description/hex_description.h"
#include "image/xmp_edit/xmp_packet.h"
#include "util/quote.h"
#include "util/shell_quote.h"
#include "util/unicode.h"

namespace nft {

namespace {

constexpr std::size_t kQuotedCharacters = 60;
constexpr std::size_t kDigitsOfAKeyAttempt = 16;

std::string_view nameOf(DescriptionField field) {
  switch (field) {
    case DescriptionField::kXmpDescription:
      return "XMP description";
    case DescriptionField::kXmpDefaultEntry:
      return "first XMP default-language entry";
    case DescriptionField::kImageDescriptionText:
      return "ImageDescription text";
    case DescriptionField::kExifImageDescription:
      return "EXIF ImageDescription";
    case DescriptionField::kPngDescriptionText:
      break;
  }
  return "PNG Description text";
}

// "its XMP description", "its PNG tEXt chunk 'Description'", or "the XMP
// description in its PNG zTXt chunk 'Raw profile type xmp'".
std::string placeOf(const DescriptionCandidate& candidate) {
  if (candidate.field == DescriptionField::kPngDescriptionText) return "its " + namePngTextChunk(*candidate.chunk);
  if (candidate.chunk == nullptr) return "its " + std::string(nameOf(candidate.field));
  return "the " + std::string(nameOf(candidate.field)) + " in its " + namePngTextChunk(*candidate.chunk);
}

// What the search found where a description may stand: the first text
// that is not empty, in the order the search tries them.
std::string whatTheSearchFound(std::string_view bytes) {
  std::optional<std::string> found;
  visitDescriptionCandidates(bytes, [&found](const DescriptionCandidate& candidate) {
    if (candidate.text.empty()) return false;
    found = placeOf(candidate) + " holds " + quoteFoundText(candidate.text) + ", which is not 32 hex digits";
    return true;
  });
  if (found) return *found;
  return "it has no description of 32 hex digits in its XMP, its EXIF ImageDescription or a PNG Description text";
}

std::string_view whom(ImageRole role) { return role == ImageRole::kOriginal ? "the original" : "the image"; }

std::string exiftoolCommand(std::string_view tag, const std::string& path) {
  return "`exiftool -" + std::string(tag) + "=<32 hex digits> " + shellQuote(path) + "`";
}

std::string giveItOne(const std::string& path, ImageRole role) {
  return "give " + std::string(whom(role)) + " a description with " + exiftoolCommand("XMP-dc:Description", path);
}

bool looksLikeAKey(std::string_view text) {
  std::size_t digits = 0;
  for (const char c : text) {
    if (isHexDigit(c)) {
      ++digits;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return false;
    }
  }
  return digits >= kDigitsOfAKeyAttempt;
}

// The first `characters` characters of `text` (a byte that is not UTF-8 counts as one).
std::string_view firstCharacters(std::string_view text, std::size_t characters) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size() && count < characters; ++count) {
    end += decodeFirstRune(text.substr(end)).width;
  }
  return text.substr(0, end);
}

}  // namespace

std::string quoteFoundText(std::string_view text) {
  const std::string_view shown = firstCharacters(text, kQuotedCharacters);
  const std::string quoted = quoteForDisplay(looksLikeAKey(text) ? maskDescription(shown) : std::string(shown));
  return shown.size() < text.size() ? quoted + "..." : quoted;
}

std::string noDescriptionMessage(const std::string& path, std::string_view bytes, ImageRole role) {
  std::string message = path + ": " + whatTheSearchFound(bytes) + "; " + giveItOne(path, role);
  if (canDescribe(bytes)) return message + ", or let the builder make one with --describe";
  return message + " (--describe writes JPEG, PNG and WebP images only, and this is " +
         std::string(describeFileKind(bytes)) + ")";
}

std::string hiddenDescriptionMessage(const std::string& path, std::string_view described, ImageRole role) {
  // The packet --describe writes always matches the first text pattern, so
  // what hides it is an earlier match of that pattern, whose text the
  // search sees first.
  std::string found = "an XMP description";
  visitDescriptionCandidates(described, [&found](const DescriptionCandidate& candidate) {
    if (candidate.field == DescriptionField::kXmpDescription) {
      found += " that holds " + quoteFoundText(candidate.text);
    }
    return true;
  });
  return path + ": " + found + " stands before the one --describe would add, so the search would find it first; " +
         "give " + std::string(whom(role)) + " its key as EXIF with " +
         exiftoolCommand("EXIF:ImageDescription", path) + ", or remove that description";
}

std::string describeRefusalMessage(const std::string& path, std::string_view bytes, ImageRole role,
                                   const DescribeRefusal& refusal) {
  using Reason = DescribeRefusal::Reason;
  const std::string prefix = path + ": ";
  switch (refusal.reason) {
    case Reason::kUnsupportedType:
      return noDescriptionMessage(path, bytes, role);
    case Reason::kUneditableXmp:
      return prefix + refusal.detail + ", which --describe does not edit; make it one plain packet with " +
             "`exiftool -XMP:all= -tagsFromFile @ -XMP:all " + shellQuote(path) + "`, then build again";
    case Reason::kExtendedXmp:
      return prefix + refusal.detail + ", which --describe does not edit; " + giveItOne(path, role) + " instead";
    case Reason::kCaption:
      return prefix + "its XMP description holds the caption " + quoteFoundText(refusal.detail) +
             ", which --describe would replace with the key in the chain's copy; keep it and give " +
             std::string(whom(role)) + " its key as EXIF with " + exiftoolCommand("EXIF:ImageDescription", path) +
             ", or let the key replace it with --replace-captions";
    case Reason::kMalformed:
      break;
  }
  return prefix + refusal.detail + ", which --describe does not write into; re-save the image with an image " +
         "editor, or " + giveItOne(path, role);
}

}  // namespace nft
