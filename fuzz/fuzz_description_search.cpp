// The description search and type detection on random bytes. The text
// patterns are checked against a reference that asks the matcher for the
// group itself: wherever they give an answer, the search gives exactly that,
// and only where they give none may binary EXIF answer.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <re2/re2.h>
#include <string>
#include <string_view>

#include "image/description_metadata.h"
#include "image/exif_description.h"
#include "image/file_type.h"
#include "image/hex_description.h"
#include "util/unicode.h"

namespace {

std::optional<std::string> reference(std::string_view text) {
  static const auto patterns = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return std::array<std::unique_ptr<RE2>, 3>{
        std::make_unique<RE2>(R"(<dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)", options),
        std::make_unique<RE2>(R"(<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)", options),
        std::make_unique<RE2>(R"(ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,}))", options)};
  }();
  for (const auto& pattern : patterns) {
    re2::StringPiece groups[2];
    if (!pattern->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups, 2)) {
      continue;
    }
    const std::string_view candidate = nft::trimUnicodeSpace(std::string_view(groups[1].data(), groups[1].size()));
    if (!candidate.empty() && nft::isValidHexString(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = nft::extractDescriptionFromMetadata(bytes);
  if (found) {
    // Whatever is found is a hex description, trimmed, and stands in the file.
    if (!nft::isValidHexString(*found)) std::abort();
    if (nft::trimUnicodeSpace(*found) != *found) std::abort();
    if (bytes.find(*found) == std::string_view::npos) std::abort();
  }
  const auto expected = reference(bytes);
  if (expected && found != expected) std::abort();
  if (!expected && found) {
    const auto exif = nft::findExifImageDescription(bytes);
    if (!exif || nft::trimUnicodeSpace(*exif) != *found) std::abort();
  }

  const std::string_view type = nft::detectFileType(bytes);
  if (type != ".jpg" && type != ".png" && type != ".gif" && type != ".webp" && type != ".xcf" && type != ".bin") {
    std::abort();
  }
  return 0;
}
