#include "image/png_text.h"

namespace nft {

namespace {

constexpr char kDeflate = 0;  // the only compression method PNG defines

// The fields after the keyword's terminating NUL, as each chunk type lays
// them out; nothing when they do not hold together.
std::optional<PngText> textFields(const PngChunk& chunk, std::string_view keyword, std::string_view rest) {
  if (chunk.type == "tEXt") return PngText{chunk, keyword, false, rest};
  if (chunk.type == "zTXt") {
    if (rest.empty() || rest[0] != kDeflate) return std::nullopt;
    return PngText{chunk, keyword, true, rest.substr(1)};
  }
  // iTXt: compression flag, method, language tag, translated keyword, text.
  // The method matters only to compressed text.
  if (rest.size() < 2 || (rest[0] != 0 && rest[0] != 1)) return std::nullopt;
  const bool compressed = rest[0] == 1;
  if (compressed && rest[1] != kDeflate) return std::nullopt;
  std::size_t at = 2;
  for (int field = 0; field < 2; ++field) {
    const std::size_t end = rest.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    at = end + 1;
  }
  return PngText{chunk, keyword, compressed, rest.substr(at)};
}

bool isTextChunk(std::string_view type) { return type == "tEXt" || type == "zTXt" || type == "iTXt"; }

}  // namespace

std::optional<PngText> PngTextWalker::next() {
  while (const auto chunk = chunks_.next()) {
    if (!isTextChunk(chunk->type)) continue;
    const std::size_t keywordEnd = chunk->data.find('\0');
    if (keywordEnd == std::string_view::npos) continue;
    if (auto text = textFields(*chunk, chunk->data.substr(0, keywordEnd), chunk->data.substr(keywordEnd + 1))) {
      return text;
    }
  }
  return std::nullopt;
}

std::optional<PngTextContent> readPngText(const PngText& text, InflateBudget& budget) {
  if (!text.compressed) return PngTextContent(text.body);
  auto inflated = inflateBounded(text.body, budget);
  if (!inflated) return std::nullopt;
  return PngTextContent(std::move(*inflated));
}

}  // namespace nft
