#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "image/description/description_candidate.h"

namespace nft {

inline constexpr std::size_t kTextPatternCount = 3;

/// Where the lead of each text pattern first occurs in a text that goes by
/// a piece at a time, so that the search after it can start there instead
/// of reading the whole text again (see visitTextPatternCandidates). Each
/// piece is looked at once, while it is likely still in the cache.
class TextPatternLeads {
 public:
  /// Looks through the next `piece` of the text.
  void scan(std::string_view piece);
  /// How many bytes of the text were scanned.
  std::size_t scanned() const { return scanned_; }
  /// Where the lead of pattern `pattern` first occurs; npos when nowhere.
  std::size_t earliest(std::size_t pattern) const { return first_[pattern]; }

 private:
  // Enough of the end of what was scanned for any lead but its last byte.
  static constexpr std::size_t kKeptBytes = 16;
  std::array<std::size_t, kTextPatternCount> first_{std::string_view::npos, std::string_view::npos,
                                                    std::string_view::npos};
  std::size_t scanned_ = 0;
  std::array<char, kKeptBytes> kept_{};
  std::size_t keptSize_ = 0;
};

/// Searches `text` with the three description patterns, in this order, and
/// hands `visit` the first group of the leftmost match of each (only that
/// match counts), trimmed of Unicode white space:
///  1. an XMP Dublin Core description whose language alternative holds a
///     default-language entry:
///     <dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>
///  2. any default-language entry:
///     <rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>
///  3. a textual EXIF field: ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,})
/// Every byte is one character, so the search covers NUL and non-UTF-8
/// bytes too, and takes time linear in the text. `chunk` is passed on in
/// each candidate. Returns true when `visit` ended the search.
///
/// With `leads` scanned from exactly `text`, each pattern is searched for
/// only from where its lead first occurs: the same answer, without reading
/// again the bytes a scan as they went by already ruled out.
bool visitTextPatternCandidates(std::string_view text, const PngText* chunk, const DescriptionVisitor& visit,
                                const TextPatternLeads* leads = nullptr);

/// Where `lead` first occurs in `text`; npos when nowhere. The same as
/// text.find(lead), quicker on image data.
std::size_t findLead(std::string_view text, std::string_view lead);

/// The text every match of pattern `pattern` (0, 1 or 2, in the order above)
/// starts with: "<dc:description>", "<rdf:li xml:lang=", "ImageDescription".
std::string_view textPatternLead(std::size_t pattern);

}  // namespace nft
