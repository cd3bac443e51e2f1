#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/inflate.h"
#include "image/png_chunks.h"

namespace nft {

/// One text chunk of a PNG file (tEXt, zTXt or iTXt), its fields taken
/// apart but its text not yet read.
struct PngText {
  PngChunk chunk;
  std::string_view keyword;
  bool compressed;        // zTXt, or iTXt with its compression flag set
  std::string_view body;  // the text as stored: a zlib stream when compressed
};

/// Walks the text chunks of a PNG file in file order, passing over every
/// other chunk and text chunks whose fields do not hold together (no end to
/// the keyword, an unknown compression method). Reads only inside `png`;
/// allocates nothing.
class PngTextWalker {
 public:
  explicit PngTextWalker(std::string_view png) : chunks_(png) {}
  std::optional<PngText> next();

 private:
  PngChunkWalker chunks_;
};

/// The text of a text chunk: the chunk's own bytes, or what they inflate to.
class PngTextContent {
 public:
  explicit PngTextContent(std::string_view stored) : stored_(stored) {}
  explicit PngTextContent(std::string inflated) : inflated_(std::move(inflated)), owned_(true) {}
  std::string_view view() const { return owned_ ? std::string_view(inflated_) : stored_; }

 private:
  std::string_view stored_;
  std::string inflated_;
  bool owned_ = false;
};

/// The text of `text`, inflated within `budget` when compressed; nothing
/// when its stream is bad or too large.
std::optional<PngTextContent> readPngText(const PngText& text, InflateBudget& budget);

}  // namespace nft
