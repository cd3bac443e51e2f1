/*
 * Finds the extension blocks of a GIF by walking its block structure. The walker starts past the
 * header, the screen descriptor and the global colour table. next() steps over image blocks
 * through skipImage and returns each extension in turn, and joinGifSubBlocks and firstGifSubBlock
 * read the data of one it returned.
 */
#include "image/containers/gif_blocks.h"

namespace nft {

namespace {

constexpr std::size_t kHeaderSize = 6;             // "GIF87a" or "GIF89a"
constexpr std::size_t kScreenDescriptorSize = 7;   // width, height, flags, background, aspect
constexpr std::size_t kImageDescriptorSize = 10;   // separator, left, top, width, height, flags
constexpr unsigned char kExtensionIntroducer = 0x21;
constexpr unsigned char kImageSeparator = 0x2C;
constexpr unsigned char kColorTableFlag = 0x80;

bool isGif(std::string_view bytes) { return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"); }

// The bytes of a colour table that `flags` announce: three for each of its 2^(n+1) entries.
std::size_t colorTableSize(unsigned char flags) {
  if ((flags & kColorTableFlag) == 0) return 0;
  // Flags 0x85 have the table bit set and low bits 5, so the table has 2^6 = 64 entries, which is
  // 192 bytes; the largest possible table is 768 bytes.
  return 3 * (std::size_t{1} << ((flags & 0x07) + 1));
}

unsigned char byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

}  // namespace

// at_ starts at the end, so non-GIF data, data too short for a screen descriptor, or a global
// table that runs past the data makes next() return nothing.
GifExtensionWalker::GifExtensionWalker(std::string_view gif) : gif_(gif), at_(gif.size()) {
  if (!isGif(gif) || gif.size() < kHeaderSize + kScreenDescriptorSize) return;
  // The screen descriptor's packed flags come after its width and height, which puts them at byte
  // 10 of the file.
  const std::size_t table = colorTableSize(byteAt(gif, kHeaderSize + 4));
  if (table <= gif.size() - kHeaderSize - kScreenDescriptorSize) at_ = kHeaderSize + kScreenDescriptorSize + table;
}

std::optional<std::size_t> GifExtensionWalker::endOfSubBlocks(std::size_t at) const {
  while (at < gif_.size()) {
    const std::size_t size = byteAt(gif_, at);
    if (size == 0) return at + 1;
    // Comparing against the bytes after `at` cannot overflow. Sub-blocks that end exactly at the
    // data's end leave the loop with no terminator and give nothing.
    if (size > gif_.size() - at - 1) return std::nullopt;
    at += 1 + size;
  }
  return std::nullopt;
}

bool GifExtensionWalker::skipImage() {
  // Needs the whole descriptor plus the LZW code-size byte that follows it.
  if (kImageDescriptorSize + 1 > gif_.size() - at_) return false;
  const std::size_t table = colorTableSize(byteAt(gif_, at_ + kImageDescriptorSize - 1));
  // The descriptor, its colour table, the LZW code size, then the data's sub-blocks.
  const std::size_t dataAt = at_ + kImageDescriptorSize;
  if (table + 1 > gif_.size() - dataAt) return false;
  const auto end = endOfSubBlocks(dataAt + table + 1);
  if (!end) return false;
  at_ = *end;
  return true;
}

std::optional<GifExtension> GifExtensionWalker::next() {
  while (at_ < gif_.size()) {
    const unsigned char introducer = byteAt(gif_, at_);
    if (introducer == kImageSeparator) {
      if (!skipImage()) break;
      continue;
    }
    // The trailer, or any other byte, ends the walk, and an extension needs room for its
    // introducer and label.
    if (introducer != kExtensionIntroducer || at_ + 2 > gif_.size()) break;
    const auto end = endOfSubBlocks(at_ + 2);
    if (!end) break;
    // For 21 FE 03 a b c 00 at offset 0, end is 7, size is 7, and subBlocks is the four bytes 03 a
    // b c.
    const GifExtension extension{byteAt(gif_, at_ + 1), at_, *end - at_, gif_.substr(at_ + 2, *end - 1 - at_ - 2)};
    at_ = *end;
    return extension;
  }
  at_ = gif_.size();
  return std::nullopt;
}

// A first pass sums the lengths so that an oversized total is refused before anything is
// allocated. For 03 a b c 02 d e, the total is 5 and the result is "abcde".
std::optional<std::string> joinGifSubBlocks(std::string_view subBlocks, std::size_t limit) {
  std::size_t total = 0;
  for (std::size_t at = 0; at < subBlocks.size(); at += 1 + byteAt(subBlocks, at)) {
    total += byteAt(subBlocks, at);
    if (total > limit) return std::nullopt;
  }
  std::string joined;
  joined.reserve(total);
  for (std::size_t at = 0; at < subBlocks.size(); at += 1 + byteAt(subBlocks, at)) {
    joined += subBlocks.substr(at + 1, byteAt(subBlocks, at));
  }
  return joined;
}

std::string_view firstGifSubBlock(const GifExtension& extension) {
  // An extension with only a terminator has no sub-blocks, so it gives an empty view.
  if (extension.subBlocks.empty()) return {};
  return extension.subBlocks.substr(1, byteAt(extension.subBlocks, 0));
}

}  // namespace nft
