#include "image/description/unread_digits_in_xmp.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "image/containers/inflate.h"
#include "image/containers/png_chunks.h"
#include "image/containers/png_text.h"
#include "image/description/exiftool_reach.h"
#include "image/description/png_text_description.h"
#include "image/description/raw_profile.h"

namespace nft {

namespace {

constexpr std::string_view kOpen = "<dc:description>";
constexpr std::string_view kClose = "</dc:description>";
constexpr std::string_view kEntryOpen = "<rdf:li xml:lang=";
constexpr std::string_view kEntryClose = "</rdf:li>";
constexpr std::string_view kDefaultLanguage = "x-default";
constexpr std::size_t kLongestLanguageTag = 35;

// An entry of a language alternative: its language and its text.
struct Entry {
  std::string_view language;
  std::string_view text;
};

// The first entry in another language than x-default whose text holds 32
// hex digits, in the body of a description.
std::optional<Entry> hexEntryIn(std::string_view body) {
  for (std::size_t at = body.find(kEntryOpen); at != std::string_view::npos; at = body.find(kEntryOpen, at + 1)) {
    const std::size_t quoteAt = at + kEntryOpen.size();
    if (quoteAt >= body.size() || (body[quoteAt] != '"' && body[quoteAt] != '\'')) continue;
    // Looked for only as far as a language tag reaches, so that a file of
    // unfinished entries costs no more than one pass.
    const std::size_t languageEnd = body.substr(0, quoteAt + 2 + kLongestLanguageTag).find(body[quoteAt], quoteAt + 1);
    if (languageEnd == std::string_view::npos || languageEnd + 1 >= body.size() || body[languageEnd + 1] != '>') {
      continue;
    }
    const std::string_view language = body.substr(quoteAt + 1, languageEnd - quoteAt - 1);
    const std::size_t textAt = languageEnd + 2;
    const std::size_t textEnd = body.find('<', textAt);
    if (textEnd == std::string_view::npos || body.substr(textEnd, kEntryClose.size()) != kEntryClose) continue;
    const std::string_view text = body.substr(textAt, textEnd - textAt);
    const bool isDefault = std::ranges::equal(language, kDefaultLanguage, [](unsigned char a, unsigned char b) {
      return std::tolower(a) == b;
    });
    if (!isDefault && holdsHexDescription(text)) return Entry{language, text};
  }
  return std::nullopt;
}

// The first such entry of any Dublin Core description in `text`.
std::optional<Entry> hexEntryInDescriptions(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    const std::size_t open = text.find(kOpen, from);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t bodyAt = open + kOpen.size();
    // A description without its end has no later one either.
    const std::size_t close = text.find(kClose, bodyAt);
    if (close == std::string_view::npos) return std::nullopt;
    if (auto entry = hexEntryIn(text.substr(bodyAt, close - bodyAt))) return entry;
    from = close + kClose.size();
  }
}

bool isLanguageTag(std::string_view tag) {
  return !tag.empty() && tag.size() <= kLongestLanguageTag &&
         std::ranges::all_of(tag, [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

UnreadDigits pointTo(const Entry& entry, bool exiftoolReadsIt) {
  if (!isLanguageTag(entry.language)) {
    return UnreadDigits{"an entry of its XMP description in a language other than x-default", ""};
  }
  const std::string language(entry.language);
  return UnreadDigits{"the '" + language + "' entry of its XMP description",
                      exiftoolReadsIt ? "XMP-dc:Description-" + language : ""};
}

// The entry that the packet `text` holds compressed or as a raw profile
// points to; nothing for other chunks, or one that cannot be read within
// the inflater's bounds.
std::optional<UnreadDigits> inHeldPacket(const PngText& text, BoundedInflater& inflater) {
  switch (pngXmpForm(text)) {
    case PngXmpForm::kCompressed: {
      const auto packet = inflater.inflate(text.body);
      const auto entry = packet ? hexEntryInDescriptions(*packet) : std::nullopt;
      if (!entry) return std::nullopt;
      return pointTo(*entry, true);
    }
    case PngXmpForm::kRawProfile: {
      const auto profile = text.compressed ? inflater.inflate(text.body) : inflater.admitStored(text.body);
      if (!profile) return std::nullopt;
      const bool readable = exiftoolReadsRawProfile(*profile);
      const auto packet = decodeRawProfile(*profile);
      const auto entry = packet ? hexEntryInDescriptions(packet->bytes) : std::nullopt;
      if (!entry) return std::nullopt;
      return pointTo(*entry, readable);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<UnreadDigits> unreadDigitsInXmp(std::string_view image) {
  if (const auto entry = hexEntryInDescriptions(image)) {
    // Where exiftool reads the packet it rewrites it: the same test says both.
    const DescriptionCandidate candidate{DescriptionField::kXmpDescription, nullptr, entry->text};
    return pointTo(*entry, exiftoolRewritesXmpAt(image, candidate));
  }
  if (!image.starts_with(kPngSignature)) return std::nullopt;
  BoundedInflater inflater;
  PngTextWalker walker(image);
  while (const auto text = walker.next()) {
    if (auto found = inHeldPacket(*text, inflater)) return found;
  }
  return std::nullopt;
}

}  // namespace nft
