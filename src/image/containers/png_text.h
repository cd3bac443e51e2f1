#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/containers/inflate.h"
#include "image/containers/png_chunks.h"

namespace nft {

/// One text chunk of a PNG file (tEXt, zTXt or iTXt), its fields taken
/// apart but its text not yet read.
struct PngText {
  PngChunk chunk;
  std::string_view keyword;
  bool compressed;        // zTXt, or iTXt with its compression flag set
  std::string_view body;  // the text as stored: a zlib stream when compressed
};

/// The fields of `chunk` when it is a text chunk whose fields hold
/// together; nothing for other chunks.
std::optional<PngText> readPngTextFields(const PngChunk& chunk);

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

/// Where `text` stands, in words: "PNG zTXt chunk 'Raw profile type xmp'".
std::string namePngTextChunk(const PngText& text);

/// The text of `text`: the chunk's own bytes, or, when it is compressed,
/// what `inflater` gives (valid until its next use); nothing when its
/// stream is bad or too large.
std::optional<std::string_view> readPngText(const PngText& text, BoundedInflater& inflater);

}  // namespace nft
