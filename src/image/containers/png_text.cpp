#include "image/containers/png_text.h"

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

std::optional<PngText> readPngTextFields(const PngChunk& chunk) {
  if (!isTextChunk(chunk.type)) return std::nullopt;
  const std::size_t keywordEnd = chunk.data.find('\0');
  if (keywordEnd == std::string_view::npos) return std::nullopt;
  return textFields(chunk, chunk.data.substr(0, keywordEnd), chunk.data.substr(keywordEnd + 1));
}

std::optional<PngText> PngTextWalker::next() {
  while (const auto chunk = chunks_.next()) {
    if (auto text = readPngTextFields(*chunk)) return text;
  }
  return std::nullopt;
}

std::string namePngTextChunk(const PngText& text) {
  return "PNG " + std::string(text.chunk.type) + " chunk '" + std::string(text.keyword) + "'";
}

std::optional<std::string_view> readPngText(const PngText& text, BoundedInflater& inflater) {
  if (!text.compressed) return text.body;
  return inflater.inflate(text.body);
}

}  // namespace nft
