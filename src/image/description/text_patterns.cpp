#include "image/description/text_patterns.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// Each pattern, with the text every match of it starts with.
struct PatternText {
  std::string_view lead;
  const char* regex;
};
constexpr std::array<PatternText, kTextPatternCount> kPatternTexts = {{
    {"<dc:description>", R"(<dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)"},
    {"<rdf:li xml:lang=", R"(<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)"},
    {"ImageDescription", R"(ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,}))"},
}};
static_assert(std::string_view(kPatternTexts[0].regex).starts_with(kPatternTexts[0].lead));
static_assert(std::string_view(kPatternTexts[1].regex).starts_with(kPatternTexts[1].lead));
static_assert(std::string_view(kPatternTexts[2].regex).starts_with(kPatternTexts[2].lead));

// Compiled once, on first use, in the order they are tried.
const std::array<DescriptionPattern, kTextPatternCount>& descriptionPatterns() {
  static const std::array<DescriptionPattern, kTextPatternCount> patterns = {{
      {compilePattern(kPatternTexts[0].regex), xmpEntryGroup, DescriptionField::kXmpDescription},
      {compilePattern(kPatternTexts[1].regex), xmpEntryGroup, DescriptionField::kXmpDefaultEntry},
      {compilePattern(kPatternTexts[2].regex), exifFieldGroup, DescriptionField::kImageDescriptionText},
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

std::string_view textPatternLead(std::size_t pattern) { return kPatternTexts[pattern].lead; }

bool visitTextPatternCandidates(std::string_view text, const PngText* chunk, const DescriptionVisitor& visit,
                                const TextPatternLeads* leads) {
  // Leads scanned from other bytes than these say nothing about them.
  if (leads != nullptr && leads->scanned() != text.size()) leads = nullptr;
  for (std::size_t k = 0; k < kTextPatternCount; ++k) {
    // No match can start before the pattern's lead first occurs, and the
    // patterns look at nothing before where a match starts: the search from
    // there finds the same leftmost match, without reading what comes first.
    const std::size_t from = leads != nullptr ? leads->earliest(k) : 0;
    if (from == std::string_view::npos) continue;
    const DescriptionPattern& pattern = descriptionPatterns()[k];
    const std::optional<std::string_view> group = firstGroupOfLeftmostMatch(pattern, text.substr(from));
    if (group && visit({pattern.field, chunk, trimUnicodeSpace(*group)})) return true;
  }
  return false;
}

namespace {

// Sixteen bytes as one value, for comparing them all at once on any
// processor the compiler knows (SSE2, NEON, or plain integers).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 load16(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

bool anySet(Bytes16 mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

// Where `lead` first occurs in `text`. Sixteen places
// at a time are ruled out by their first and last bytes, which in image
// data rule out all but about one place in 65,536; a plain search, stopping
// at every byte that matches the first, is many times slower there.
std::size_t findLead(std::string_view text, std::string_view lead) {
  if (lead.size() < 2) return text.find(lead);
  const std::size_t last = lead.size() - 1;
  const Bytes16 first = Bytes16{} + static_cast<unsigned char>(lead.front());
  const Bytes16 lastByte = Bytes16{} + static_cast<unsigned char>(lead.back());
  std::size_t at = 0;
  for (; at + last + sizeof(Bytes16) <= text.size(); at += sizeof(Bytes16)) {
    const Bytes16 both = (load16(text.data() + at) == first) & (load16(text.data() + at + last) == lastByte);
    if (!anySet(both)) continue;
    for (std::size_t k = 0; k < sizeof(Bytes16); ++k) {
      if (both[k] != 0 && text.substr(at + k, lead.size()) == lead) return at + k;
    }
  }
  const std::size_t rest = text.substr(at).find(lead);
  return rest == std::string_view::npos ? rest : at + rest;
}

void TextPatternLeads::scan(std::string_view piece) {
  static_assert(std::ranges::all_of(kPatternTexts, [](const PatternText& text) { return text.lead.size() <= kKeptBytes + 1; }));
  for (std::size_t k = 0; k < kTextPatternCount; ++k) {
    if (first_[k] != std::string_view::npos) continue;
    const std::string_view lead = textPatternLead(k);
    // One that starts in what came before and ends in this piece.
    std::array<char, 2 * kKeptBytes> seam{};
    const std::size_t head = std::min(piece.size(), lead.size() - 1);
    std::copy_n(kept_.data(), keptSize_, seam.data());
    std::copy_n(piece.data(), head, seam.data() + keptSize_);
    if (const std::size_t at = std::string_view(seam.data(), keptSize_ + head).find(lead); at != std::string_view::npos) {
      first_[k] = scanned_ - keptSize_ + at;
    } else if (const std::size_t in = findLead(piece, lead); in != std::string_view::npos) {
      first_[k] = scanned_ + in;
    }
  }
  // The last bytes so far, where a lead may start that the next piece ends.
  std::array<char, 2 * kKeptBytes> joined{};
  const std::size_t fromPiece = std::min(piece.size(), kKeptBytes);
  const std::size_t fromKept = std::min(keptSize_, kKeptBytes - fromPiece);
  std::copy_n(kept_.data() + keptSize_ - fromKept, fromKept, joined.data());
  std::copy_n(piece.data() + piece.size() - fromPiece, fromPiece, joined.data() + fromKept);
  keptSize_ = fromKept + fromPiece;
  std::copy_n(joined.data(), keptSize_, kept_.data());
  scanned_ += piece.size();
}

}  // namespace nft
