/*
 * Reads and rewrites the default-language entry of an XMP packet's Dublin Core description by text
 * search, with no XML parsing. findDescriptionEntries does all the validation and returns the byte
 * range of the rdf:Alt contents. Because both setXmpDescription and xmpDefaultDescription go
 * through it, they accept and refuse the same packets. setXmpDescription either rewrites the
 * entries in that range or, when there is no description, adds one before </rdf:RDF>.
 */
#include "image/xmp_edit/xmp_edit.h"

#include <algorithm>
#include <array>

namespace nft {

namespace {

constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kOpen = "<dc:description>";
constexpr std::string_view kClose = "</dc:description>";
constexpr std::string_view kAnyForm = "dc:description";
constexpr std::string_view kAltOpen = "<rdf:Alt>";
constexpr std::string_view kAltClose = "</rdf:Alt>";
// Both quote styles are recognised when reading, but entry always writes the single-quoted one.
constexpr std::array<std::string_view, 2> kDefaultEntries = {"<rdf:li xml:lang='x-default'>",
                                                             "<rdf:li xml:lang=\"x-default\">"};
constexpr std::string_view kEntryClose = "</rdf:li>";

std::unexpected<std::string> cannotEdit(std::string_view why) {
  return std::unexpected("its XMP packet " + std::string(why));
}

bool onlySpaceBetween(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string entry(std::string_view description) {
  return std::string(kDefaultEntries[0]) + std::string(description) + std::string(kEntryClose);
}

// Where the entries of the language alternative of a description stand.
struct Entries {
  std::size_t start;
  std::size_t end;
};

// The entries of the packet's one Dublin Core description, written as
// <dc:description><rdf:Alt>...</rdf:Alt></dc:description>; nothing when it
// has no description; a refusal for any other form.
std::expected<std::optional<Entries>, std::string> findDescriptionEntries(std::string_view packet) {
  const std::size_t open = packet.find(kOpen);
  // kAnyForm also matches attributes and closing tags, so it shows whether this element is the
  // packet's only description.
  const std::size_t anyForm = packet.find(kAnyForm);
  if (open == std::string_view::npos) {
    if (anyForm != std::string_view::npos) return cannotEdit("holds a description in another form than <dc:description>");
    return std::nullopt;
  }
  const std::size_t close = packet.find(kClose, open);
  if (close == std::string_view::npos) return cannotEdit("has an unfinished description");
  // The first kAnyForm must sit at open + 1, just past the '<' of kOpen. An earlier match, such as
  // a dc:description attribute, or any match after the close tag means more than one description.
  if (anyForm != open + 1 || packet.find(kAnyForm, close + kClose.size()) != std::string_view::npos) {
    return cannotEdit("holds more than one description");
  }
  const std::size_t bodyStart = open + kOpen.size();
  const std::string_view body = packet.substr(bodyStart, close - bodyStart);
  const std::size_t alt = body.find(kAltOpen);
  const std::size_t altEnd = body.rfind(kAltClose);
  // Only white space may come before <rdf:Alt>, and a </rdf:Alt> must follow it. For example,
  // <dc:description>Sunset</dc:description> has no Alt and is refused.
  if (alt == std::string_view::npos || altEnd == std::string_view::npos || altEnd < alt ||
      !onlySpaceBetween(body.substr(0, alt))) {
    return cannotEdit("holds a description that is not a language alternative");
  }
  // Both offsets count from the start of the packet, not the body: start is just past <rdf:Alt>,
  // and end is where the last </rdf:Alt> begins.
  return Entries{bodyStart + alt + kAltOpen.size(), bodyStart + altEnd};
}

// Drops every default-language entry from the alternative's body.
std::expected<std::string, std::string> withoutDefaultEntries(std::string body) {
  for (const std::string_view open : kDefaultEntries) {
    // The search restarts from the beginning after each erase. Each pass removes one start tag, so
    // the loop ends, and an unclosed entry refuses the edit.
    for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open)) {
      const std::size_t close = body.find(kEntryClose, at);
      if (close == std::string::npos) return cannotEdit("has an unfinished description entry");
      body.erase(at, close + kEntryClose.size() - at);
    }
  }
  return body;
}

std::expected<std::string, std::string> replaceInExisting(std::string_view packet, Entries entries,
                                                          std::string_view description) {
  auto others = withoutDefaultEntries(std::string(packet.substr(entries.start, entries.end - entries.start)));
  if (!others) return others;
  // The new entry goes first on an indented line, followed by the other-language entries with
  // their spacing as it was. Bytes outside the range are copied unchanged.
  return std::string(packet.substr(0, entries.start)) + "\n    " + entry(description) + *others +
         std::string(packet.substr(entries.end));
}

std::expected<std::string, std::string> addNew(std::string_view packet, std::string_view description) {
  // If the namespace URI appears without any xmlns:dc= declaration, it is bound to another prefix.
  // A second binding under dc is then not added.
  if (packet.find(kDcNamespace) != std::string_view::npos && packet.find("xmlns:dc=") == std::string_view::npos) {
    return cannotEdit("names Dublin Core by another prefix than dc");
  }
  // rfind takes the last </rdf:RDF>, so the new rdf:Description becomes the final child of the RDF
  // element.
  const std::size_t rdfEnd = packet.rfind("</rdf:RDF>");
  if (rdfEnd == std::string_view::npos) return cannotEdit("has no rdf:RDF element");
  const std::string added = " <rdf:Description rdf:about='' xmlns:dc='" + std::string(kDcNamespace) +
                            "'>\n  <dc:description>\n   <rdf:Alt>\n    " + entry(description) +
                            "\n   </rdf:Alt>\n  </dc:description>\n </rdf:Description>\n";
  return std::string(packet.substr(0, rdfEnd)) + added + std::string(packet.substr(rdfEnd));
}

}  // namespace

std::expected<std::string, std::string> setXmpDescription(std::string_view packet, std::string_view description) {
  const auto entries = findDescriptionEntries(packet);
  if (!entries) return std::unexpected(entries.error());
  if (!*entries) return addNew(packet, description);
  return replaceInExisting(packet, **entries, description);
}

std::optional<std::string_view> xmpDefaultDescription(std::string_view packet) {
  const auto entries = findDescriptionEntries(packet);
  // A refusal and an absent description both give nothing here.
  if (!entries || !*entries) return std::nullopt;
  const std::string_view body = packet.substr((*entries)->start, (*entries)->end - (*entries)->start);
  // The first entry, whichever quotes it uses; both have the same length.
  std::size_t at = std::string_view::npos;
  // std::min picks the earlier of the two quote styles. An absent style returns npos, the largest
  // size_t, so it never wins.
  for (const std::string_view open : kDefaultEntries) at = std::min(at, body.find(open));
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t textStart = at + kDefaultEntries[0].size();
  const std::size_t close = body.find(kEntryClose, textStart);
  // An entry with no close tag gives nothing, where setXmpDescription refuses the packet instead.
  if (close == std::string_view::npos) return std::nullopt;
  return body.substr(textStart, close - textStart);
}

}  // namespace nft
