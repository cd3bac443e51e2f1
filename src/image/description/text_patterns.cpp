#include "image/description/text_patterns.h"

#include <array>
#include <memory>
#include <optional>

#include <re2/re2.h>

#include "util/unicode.h"

namespace nft {

namespace {

// Room for the automata on files of hundreds of MiB, so that the matcher
// keeps to its fast path instead of falling back to a slower one.
constexpr int64_t kMatcherMemory = 64 << 20;

std::unique_ptr<RE2> compilePattern(const char* pattern) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);  // one byte, one character
  options.set_max_mem(kMatcherMemory);
  return std::make_unique<RE2>(pattern, options);
}

// Finding where a match lies takes the matcher's fast automaton alone;
// finding where its group lies inside it would take its slower engine over
// the whole match, which can be as long as the file. Each pattern's group is
// instead read off the match by the pattern's shape.
struct DescriptionPattern {
  std::unique_ptr<RE2> regex;
  std::string_view (*groupOf)(std::string_view match);
  DescriptionField field;
};

constexpr std::string_view kEntryEnd = "</rdf:li>";
constexpr std::size_t kEntryStartLength = std::string_view("<rdf:li xml:lang='x-default'>").size();

// An entry's text holds no '<', so the last '<' before the closing tag opens
// the entry, and the text runs from the end of that tag to the closing tag.
std::string_view xmpEntryGroup(std::string_view match) {
  const std::size_t textEnd = match.size() - kEntryEnd.size();
  const std::size_t entryStart = match.rfind('<', textEnd - 1);
  return match.substr(entryStart + kEntryStartLength, textEnd - entryStart - kEntryStartLength);
}

// The field name cannot span a colon, so the value follows the first colon
// after it and runs to the end of the match. The group proper may start a
// little later, after white space that the matcher leaves out of it; the
// trimming that follows removes that white space anyway.
std::string_view exifFieldGroup(std::string_view match) {
  constexpr std::size_t kFieldNameLength = std::string_view("ImageDescription").size();
  return match.substr(match.find(':', kFieldNameLength) + 1);
}

// Compiled once, on first use, in the order they are tried.
const std::array<DescriptionPattern, 3>& descriptionPatterns() {
  static const std::array<DescriptionPattern, 3> patterns = {{
      {compilePattern(R"(<dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)"),
       xmpEntryGroup, DescriptionField::kXmpDescription},
      {compilePattern(R"(<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)"), xmpEntryGroup,
       DescriptionField::kXmpDefaultEntry},
      {compilePattern(R"(ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,}))"), exifFieldGroup,
       DescriptionField::kImageDescriptionText},
  }};
  return patterns;
}

// The first group of the leftmost match of `pattern`, give or take white
// space at its start, if there is a match.
std::optional<std::string_view> firstGroupOfLeftmostMatch(const DescriptionPattern& pattern,
                                                          std::string_view text) {
  re2::StringPiece match;
  const re2::StringPiece whole(text.data(), text.size());
  if (!pattern.regex->Match(whole, 0, whole.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  return pattern.groupOf(std::string_view(match.data(), match.size()));
}

}  // namespace

bool visitTextPatternCandidates(std::string_view text, const PngText* chunk, const DescriptionVisitor& visit) {
  for (const DescriptionPattern& pattern : descriptionPatterns()) {
    const std::optional<std::string_view> group = firstGroupOfLeftmostMatch(pattern, text);
    if (group && visit({pattern.field, chunk, trimUnicodeSpace(*group)})) return true;
  }
  return false;
}

}  // namespace nft
