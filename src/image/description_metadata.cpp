#include "image/description_metadata.h"

#include <array>
#include <memory>
#include <optional>

#include <re2/re2.h>

#include "image/hex_description.h"
#include "util/unicode.h"

namespace nft {

namespace {

constexpr std::string_view kNotFound = "no valid hex description found in EXIF or XMP description fields";

// Room for the automata on files of hundreds of MiB, so that the matcher
// keeps to its fast path instead of falling back to a slower one.
constexpr int64_t kMatcherMemory = 64 << 20;

std::unique_ptr<RE2> compilePattern(const char* pattern) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);  // one byte, one character
  options.set_max_mem(kMatcherMemory);
  return std::make_unique<RE2>(pattern, options);
}

// Compiled once, on first use, in the order they are tried.
const std::array<std::unique_ptr<RE2>, 3>& descriptionPatterns() {
  static const std::array<std::unique_ptr<RE2>, 3> patterns = {
      compilePattern(R"(<dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)"),
      compilePattern(R"(<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)"),
      compilePattern(R"(ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,}))"),
  };
  return patterns;
}

// The first group of the leftmost match of `pattern`, if there is a match.
std::optional<std::string_view> firstGroupOfLeftmostMatch(const RE2& pattern, std::string_view text) {
  re2::StringPiece groups[2];
  const re2::StringPiece whole(text.data(), text.size());
  if (!pattern.Match(whole, 0, whole.size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
  return std::string_view(groups[1].data(), groups[1].size());
}

}  // namespace

std::expected<std::string, std::string> extractDescriptionFromMetadata(std::string_view imageData) {
  for (const auto& pattern : descriptionPatterns()) {
    const std::optional<std::string_view> group = firstGroupOfLeftmostMatch(*pattern, imageData);
    if (!group) continue;
    const std::string_view candidate = trimUnicodeSpace(*group);
    if (!candidate.empty() && isValidHexString(candidate)) return std::string(candidate);
  }
  return std::unexpected(std::string(kNotFound));
}

}  // namespace nft
