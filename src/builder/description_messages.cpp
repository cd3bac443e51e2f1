/*
 * Builds the messages the builder prints when an image's description cannot be used. Each message
 * begins with the path, says what the description search found there, and ends with advice: an
 * exiftool command or a --describe option. Any text taken from the image is quoted through
 * quoteFoundText, which cuts it and masks it when it looks like a key. describeRefusalMessage maps
 * each refusal reason to its own advice, and an unsupported type falls back to
 * noDescriptionMessage.
 */
#include "builder/description_messages.h"

#include <optional>

#include "image/containers/file_type.h"
#include "image/description/description_mask.h"
#include "image/description/description_metadata.h"
#include "image/description/exiftool_advice.h"
#include "image/description/exiftool_reach.h"
#include "image/description/hex_description.h"
#include "image/xmp_edit/xmp_packet.h"
#include "util/quote.h"
#include "util/shell_quote.h"
#include "util/unicode.h"

namespace nft {

namespace {

// The cut quoteFoundText makes, counted in characters rather than bytes, so a multi-byte character
// is never split.
constexpr std::size_t kQuotedCharacters = 60;
// Half of a 32-digit key: a text of hex digits and whitespace with at least this many digits is
// taken as an attempt at one.
constexpr std::size_t kDigitsOfAKeyAttempt = 16;

// kPngDescriptionText breaks out to the final return, which also covers any value outside the
// enumerators, so every path returns a name.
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
  // A PNG Description text is named by its chunk alone, so such a candidate must carry a chunk.
  // Other fields are named for themselves, and also by the PNG chunk they were found in when there
  // is one.
  if (candidate.field == DescriptionField::kPngDescriptionText) return "its " + namePngTextChunk(*candidate.chunk);
  if (candidate.chunk == nullptr) return "its " + std::string(nameOf(candidate.field));
  return "the " + std::string(nameOf(candidate.field)) + " in its " + namePngTextChunk(*candidate.chunk);
}

// What the search found where a description may stand: the first text
// that is not empty, in the order the search tries them.
std::string whatTheSearchFound(std::string_view bytes) {
  std::optional<std::string> found;
  // Returning false on empty text lets the search go on, and true ends it, so only the first
  // non-empty text is reported.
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
  return "`exiftool -" + std::string(tag) + "=<32 hex digits> " + shellQuotePath(path) + "`";
}

std::string giveItOne(const std::string& path, std::string_view bytes, ImageRole role) {
  return giveADescriptionAdvice(bytes, path, whom(role));
}

// Any character other than a hex digit, space, tab, CR or LF rejects the text at once. For
// example, "ab12 cd34 ef56 7890" has 16 digits and counts, while "key: ab12..." fails on 'k'.
// Empty text has no digits and does not count.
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
  // Each step moves on by the width decodeFirstRune reports. For example, "héllo" cut to 2
  // characters ends at byte 3, after both bytes of 'é'.
  for (std::size_t count = 0; end < text.size() && count < characters; ++count) {
    end += decodeFirstRune(text.substr(end)).width;
  }
  return text.substr(0, end);
}

}  // namespace

std::string quoteFoundText(std::string_view text) {
  const std::string_view shown = firstCharacters(text, kQuotedCharacters);
  // The key test looks at the whole text but the mask applies to the shown part, so a key cut at
  // 60 characters is still masked.
  const std::string quoted = quoteForDisplay(looksLikeAKey(text) ? maskDescription(shown) : std::string(shown));
  // The sizes compared are in bytes; "..." is added only when the cut dropped something.
  return shown.size() < text.size() ? quoted + "..." : quoted;
}

std::string noDescriptionMessage(const std::string& path, std::string_view bytes, ImageRole role) {
  // Digits in a field the search does not read take precedence: the message points to them instead
  // of advising a new description.
  if (const auto digits = findUnreadDigits(bytes)) {
    return path + ": " + whatTheSearchFound(bytes) + ", but " + pointToUnreadDigits(*digits, bytes, path);
  }
  // One target drives both the exiftool advice and whether --describe is offered.
  const ExiftoolTarget target = exiftoolTargetFor(bytes);
  std::string message =
      path + ": " + whatTheSearchFound(bytes) + "; " + giveADescriptionAdvice(target, path, whom(role));
  if (canDescribe(bytes)) {
    // --describe writes XMP where exiftool would: what keeps exiftool from
    // it keeps --describe from it too.
    if (target.field != ExiftoolTarget::Field::kXmp) return message;
    return message + ", or let the builder make one with --describe";
  }
  // Naming the detected kind shows the user why --describe cannot help here.
  return message + " (--describe writes JPEG, PNG and WebP images only, and this is " +
         std::string(describeFileKind(bytes)) + ")";
}

std::string unreadDigitsRefusal(const std::string& path, std::string_view bytes, ImageRole role,
                                const UnreadDigits& digits) {
  return path + ": " + whatTheSearchFound(bytes) + ", but " + pointToUnreadDigits(digits, bytes, path) +
         ", or add --new-key-despite-digits to let --describe give " + std::string(whom(role)) +
         " a new key all the same";
}

std::string hiddenDescriptionMessage(const std::string& path, std::string_view described, ImageRole role) {
  // The packet --describe writes always matches the first text pattern, so
  // what hides it is an earlier match of that pattern, whose text the
  // search sees first.
  std::string found = "an XMP description";
  std::optional<std::string> unseen;  // where it stands, when exiftool does not show it
  // The visitor returns true at once, as whatTheSearchFound does once it has its text, so only the
  // first candidate shapes the message. The first candidate is the one that hides the description
  // --describe would add.
  visitDescriptionCandidates(described, [&](const DescriptionCandidate& candidate) {
    if (candidate.field == DescriptionField::kXmpDescription) {
      found += " that holds " + quoteFoundText(candidate.text);
      // When exiftool does not read that place, the advice to remove the description is left out
      // below.
      unseen = xmpPlaceExiftoolIgnores(described, candidate.text);
    }
    return true;
  });
  const std::string giveItsKey =
      "give " + std::string(whom(role)) + " its key as EXIF with " + exiftoolCommand("EXIF:ImageDescription", path);
  // exiftool can remove only what it shows.
  if (unseen) {
    return path + ": " + found + ", in " + *unseen + ", which exiftool does not read, stands before the one " +
           "--describe would add, so the search would find it first; " + giveItsKey;
  }
  return path + ": " + found + " stands before the one --describe would add, so the search would find it first; " +
         giveItsKey + ", or remove that description";
}

std::string describeRefusalMessage(const std::string& path, std::string_view bytes, ImageRole role,
                                   const DescribeRefusal& refusal) {
  using Reason = DescribeRefusal::Reason;
  const std::string prefix = path + ": ";
  switch (refusal.reason) {
    case Reason::kUnsupportedType:
      // An unsupported type gets the same message as an image with no description, including the
      // check for unread digits.
      return noDescriptionMessage(path, bytes, role);
    case Reason::kUneditableXmp:
      // A rebuilt single packet is one --describe can edit, so the advice ends with building
      // again.
      return prefix + refusal.detail + ", which --describe does not edit; make it one plain packet with " +
             "`exiftool -XMP:all= -tagsFromFile @ -XMP:all " + shellQuotePath(path) + "`, then build again";
    case Reason::kMisreadXmp:
      // Rebuilding the XMP with exiftool would keep only what it misread.
      return prefix + refusal.detail + ", which --describe does not edit and exiftool would spoil; give " +
             std::string(whom(role)) + " its key as EXIF with " + exiftoolCommand("EXIF:ImageDescription", path) +
             " instead";
    // Extended XMP gets the general advice for the image's type, in place of an XMP rebuild.
    case Reason::kExtendedXmp:
      return prefix + refusal.detail + ", which --describe does not edit; " + giveItOne(path, bytes, role) +
             " instead";
    case Reason::kCaption:
      // The caption goes through quoteFoundText, so a long caption is cut and one that looks like
      // a key is masked.
      return prefix + "its XMP description holds the caption " + quoteFoundText(refusal.detail) +
             ", which --describe would replace with the key in the chain's copy; keep it and give " +
             std::string(whom(role)) + " its key as EXIF with " + exiftoolCommand("EXIF:ImageDescription", path) +
             ", or let the key replace it with --replace-captions";
    case Reason::kMalformed:
      // Malformed input, and any value outside the enumerators, falls through to the final return.
      break;
  }
  return prefix + refusal.detail + ", which --describe does not write into; re-save the image with an image " +
         "editor, or " + giveItOne(path, bytes, role);
}

}  // namespace nft
