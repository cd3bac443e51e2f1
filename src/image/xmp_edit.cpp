/*
 * Sets the default-language entry of an XMP packet's Dublin Core description by searching and
 * splicing text, without parsing the XML. setXmpDescription checks that the packet has at most one
 * <dc:description> element. With none, addNew appends a whole rdf:Description; with one,
 * replaceInExisting swaps its default entries for the new one. Every refusal comes from
 * cannotEdit, so its message starts with "its XMP packet" and ends with another way to set the
 * description.
 */
#include "image/xmp_edit.h"

#include <array>

namespace nft {

namespace {

constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kOpen = "<dc:description>";
constexpr std::string_view kClose = "</dc:description>";
constexpr std::string_view kAltOpen = "<rdf:Alt>";
constexpr std::string_view kAltClose = "</rdf:Alt>";
// Both quote styles of the default-language attribute are matched, but entry always writes the
// first, single-quoted one.
constexpr std::array<std::string_view, 2> kDefaultEntries = {"<rdf:li xml:lang='x-default'>",
                                                             "<rdf:li xml:lang=\"x-default\">"};
constexpr std::string_view kEntryClose = "</rdf:li>";

std::unexpected<std::string> cannotEdit(std::string_view why) {
  return std::unexpected("its XMP packet " + std::string(why) +
                         "; give it a description with exiftool -XMP-dc:Description=... instead");
}

bool onlySpaceBetween(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string entry(std::string_view description) {
  return std::string(kDefaultEntries[0]) + std::string(description) + std::string(kEntryClose);
}

// Drops every default-language entry from the alternative's body.
std::expected<std::string, std::string> withoutDefaultEntries(std::string body) {
  for (const std::string_view open : kDefaultEntries) {
    // The search restarts from the start of the body after each erase. Every pass removes one
    // start tag, so the loop ends, and an entry that never closes refuses the whole edit.
    for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open)) {
      const std::size_t close = body.find(kEntryClose, at);
      if (close == std::string::npos) return cannotEdit("has an unfinished description entry");
      body.erase(at, close + kEntryClose.size() - at);
    }
  }
  return body;
}

std::expected<std::string, std::string> replaceInExisting(std::string_view packet, std::size_t open,
                                                          std::string_view description) {
  const std::size_t close = packet.find(kClose, open);
  const std::size_t bodyStart = open + kOpen.size();
  const std::string_view body = packet.substr(bodyStart, close - bodyStart);
  const std::size_t alt = body.find(kAltOpen);
  const std::size_t altEnd = body.rfind(kAltClose);
  // The body must hold <rdf:Alt> with only white space before it and a later </rdf:Alt>. A plain
  // body such as <dc:description>Sunset</dc:description> has no Alt and is refused.
  if (alt == std::string_view::npos || altEnd == std::string_view::npos || altEnd < alt ||
      !onlySpaceBetween(body.substr(0, alt))) {
    return cannotEdit("holds a description that is not a language alternative");
  }
  const std::size_t entriesStart = bodyStart + alt + kAltOpen.size();
  const std::size_t entriesEnd = bodyStart + altEnd;
  auto others = withoutDefaultEntries(std::string(packet.substr(entriesStart, entriesEnd - entriesStart)));
  if (!others) return others;
  // The new entry goes first, on its own indented line, followed by the remaining entries with
  // their original spacing.
  return std::string(packet.substr(0, entriesStart)) + "\n    " + entry(description) + *others +
         std::string(packet.substr(entriesEnd));
}

std::expected<std::string, std::string> addNew(std::string_view packet, std::string_view description) {
  // A packet that holds the Dublin Core namespace URI but no xmlns:dc= declaration binds it to
  // another prefix.
  if (packet.find(kDcNamespace) != std::string_view::npos && packet.find("xmlns:dc=") == std::string_view::npos) {
    return cannotEdit("names Dublin Core by another prefix than dc");
  }
  const std::size_t rdfEnd = packet.rfind("</rdf:RDF>");
  if (rdfEnd == std::string_view::npos) return cannotEdit("has no rdf:RDF element");
  const std::string added = " <rdf:Description rdf:about='' xmlns:dc='" + std::string(kDcNamespace) +
                            "'>\n  <dc:description>\n   <rdf:Alt>\n    " + entry(description) +
                            "\n   </rdf:Alt>\n  </dc:description>\n </rdf:Description>\n";
  return std::string(packet.substr(0, rdfEnd)) + added + std::string(packet.substr(rdfEnd));
}

}  // namespace

std::expected<std::string, std::string> setXmpDescription(std::string_view packet, std::string_view description) {
  const std::size_t open = packet.find(kOpen);
  const std::size_t anyForm = packet.find("dc:description");
  if (open == std::string_view::npos) {
    if (anyForm != std::string_view::npos) return cannotEdit("holds a description in a form this tool does not edit");
    return addNew(packet, description);
  }
  const std::size_t close = packet.find(kClose, open);
  if (close == std::string_view::npos) return cannotEdit("has an unfinished description");
  // The first "dc:description" must be the one in this start tag, at open + 1 just past its '<'.
  // An earlier match, such as an attribute, or any match after the close tag counts as a second
  // description.
  if (anyForm != open + 1 || packet.find("dc:description", close + kClose.size()) != std::string_view::npos) {
    return cannotEdit("holds more than one description");
  }
  return replaceInExisting(packet, open, description);
}

}  // namespace nft
