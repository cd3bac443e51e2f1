/*
 * Builds and patches the VP8X chunk that turns a simple WebP file into the extended form.
 * extendedHeaderFor reads the canvas from the image chunk's own frame header: canvasOf picks the
 * lossy or the lossless reader by fourcc. It then lays out the flags byte, three reserved bytes
 * and the width and height less one. leadingExtendedHeader finds a VP8X chunk only as the first
 * chunk. setExtendedHeaderFlag ORs a flag into that chunk in place by its walked offset, so the
 * chunk must have been walked from the same bytes.
 */
#include "image/containers/webp_extended_header.h"

#include "image/containers/byte_reader.h"
#include "image/containers/byte_writer.h"

namespace nft {

namespace {

// Width and height in pixels; only the lossless reader can set alpha.
struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool alpha = false;
};

// The frame header of a lossy key frame: three bytes of frame tag, the
// start code, then 14-bit width and height.
constexpr std::string_view kVp8StartCode = "\x9D\x01\x2A";
constexpr std::size_t kVp8StartCodeAt = 3;
constexpr std::size_t kVp8WidthAt = 6;
constexpr std::size_t kVp8HeightAt = 8;
// The height field ends the lossy header: 8 + 2 = 10 bytes, so both reads stay inside `data`.
constexpr std::size_t kVp8FrameHeaderSize = 10;
// A lossless stream: its signature byte, then 14-bit width and height less
// one, the alpha hint and a version, packed into 32 bits.
constexpr char kVp8lSignature = '\x2F';
constexpr std::size_t kVp8lBitsAt = 1;
constexpr std::size_t kVp8lHeaderSize = 5;
constexpr std::uint32_t kDimensionMask = 0x3FFF;
constexpr int kVp8lHeightShift = 14;
constexpr int kVp8lAlphaShift = 28;
// Both VP8X canvas fields take 3 bytes, so the header starts as 10 - 2 * 3 = 4 zero bytes and the
// two fields are appended.
constexpr int kCanvasFieldWidth = 3;

std::optional<Canvas> lossyCanvas(std::string_view data) {
  // Data that is too short, or lacks the start code at byte 3, gives nothing, and canvasOf fails
  // with it.
  if (data.size() < kVp8FrameHeaderSize || data.substr(kVp8StartCodeAt, kVp8StartCode.size()) != kVp8StartCode) {
    return std::nullopt;
  }
  // Only the low 14 bits count, with no +1, so a lossy width or height can be 0; extendedHeaderFor
  // refuses that.
  return Canvas{readLittleEndian(data, kVp8WidthAt, 2) & kDimensionMask,
                readLittleEndian(data, kVp8HeightAt, 2) & kDimensionMask, false};
}

std::optional<Canvas> losslessCanvas(std::string_view data) {
  if (data.size() < kVp8lHeaderSize || data[0] != kVp8lSignature) return std::nullopt;
  // Example: bits 0x100C4063 give width 0x63 + 1 = 100, height ((bits >> 14) & 0x3FFF) + 1 = 49 +
  // 1 = 50, and alpha from bit 28 = 1.
  const std::uint32_t bits = readLittleEndian(data, kVp8lBitsAt, 4);
  return Canvas{(bits & kDimensionMask) + 1, ((bits >> kVp8lHeightShift) & kDimensionMask) + 1,
                ((bits >> kVp8lAlphaShift) & 1) != 0};
}

// Any other fourcc (ALPH, VP8X, ...) gives nothing.
std::optional<Canvas> canvasOf(const WebpChunk& image) {
  if (image.fourcc == "VP8 ") return lossyCanvas(image.data);
  if (image.fourcc == "VP8L") return losslessCanvas(image.data);
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> extendedHeaderFor(const WebpChunk& image, std::uint8_t flags) {
  const auto canvas = canvasOf(image);
  if (!canvas) return std::unexpected(std::string("WebP file whose image data is not VP8 or VP8L"));
  // Only a lossy header can get here with a zero, since lossless dimensions are at least 1.
  if (canvas->width == 0 || canvas->height == 0) {
    return std::unexpected(std::string("WebP file with an empty canvas"));
  }
  // The caller's flags are kept; alpha is only added.
  if (canvas->alpha) flags |= kVp8xAlphaFlag;
  std::string header(kVp8xSize - 2 * kCanvasFieldWidth, '\0');
  header[kVp8xFlagsAt] = static_cast<char>(flags);
  // Example: width 100 is written as 99 in three little-endian bytes: 63 00 00.
  appendLittleEndian(header, canvas->width - 1, kCanvasFieldWidth);
  appendLittleEndian(header, canvas->height - 1, kCanvasFieldWidth);
  return header;
}

std::optional<WebpChunk> leadingExtendedHeader(std::string_view webp) {
  WebpChunkWalker walker(webp);
  const auto first = walker.next();
  // A VP8X that stands after the first chunk is not found.
  if (!first || first->fourcc != "VP8X") return std::nullopt;
  return first;
}

bool setExtendedHeaderFlag(std::string& webp, const WebpChunk& vp8x, std::uint8_t flag) {
  if (vp8x.data.size() <= kVp8xFlagsAt) return false;
  // Skips the chunk's 8-byte fourcc and size to reach its data, then the flags offset within it.
  char& flags = webp[vp8x.offset + kWebpChunkHeaderSize + kVp8xFlagsAt];
  flags = static_cast<char>(static_cast<std::uint8_t>(flags) | flag);
  return true;
}

}  // namespace nft
