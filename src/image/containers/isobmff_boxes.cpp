/*
 * Splits ISO base media bytes into boxes. The walker reads each header with a big-endian cursor
 * from its offset, returns the box as views into the walked bytes, and steps past it.
 * findIsobmffBox searches that one level only, never inside payloads, and readIsobmffFullBox
 * splits the version and flags off a payload.
 */
#include "image/containers/isobmff_boxes.h"

#include "image/containers/byte_cursor.h"

namespace nft {

namespace {

constexpr std::size_t kTypeWidth = 4;
constexpr std::size_t kSizeWidth = 4;
constexpr std::size_t kLargeSizeWidth = 8;
constexpr std::size_t kUserTypeWidth = 16;
constexpr std::uint64_t kSizeIsLarge = 1;
constexpr std::uint64_t kSizeRunsToTheEnd = 0;

}  // namespace

std::optional<IsobmffBox> IsobmffBoxWalker::next() {
  BigEndianCursor cursor(bytes_.substr(at_));
  const auto size = cursor.read(kSizeWidth);
  const auto type = cursor.take(kTypeWidth);
  // With fewer than eight bytes left, `at_` does not move, so every later call ends the same way.
  if (!size || !type) return std::nullopt;
  std::uint64_t boxSize = *size;
  if (boxSize == kSizeIsLarge) {
    const auto large = cursor.read(kLargeSizeWidth);
    if (!large) return std::nullopt;
    boxSize = *large;
  } else if (boxSize == kSizeRunsToTheEnd) {
    boxSize = bytes_.size() - at_;
  }
  if (*type == "uuid" && !cursor.skip(kUserTypeWidth)) return std::nullopt;
  // This is what the cursor consumed: 8 bytes, 16 with a 64-bit size, and 16 more for a uuid box.
  const std::size_t headerSize = bytes_.size() - at_ - cursor.left();
  if (boxSize < headerSize || boxSize > bytes_.size() - at_) {
    // Jumping to the end makes every later call return nothing. One case is a 64-bit size of 8,
    // which is below its own 16-byte header.
    at_ = bytes_.size();
    return std::nullopt;
  }
  const IsobmffBox box{*type, at_, bytes_.substr(at_ + headerSize, boxSize - headerSize)};
  at_ += boxSize;
  return box;
}

std::optional<IsobmffBox> findIsobmffBox(std::string_view bytes, std::string_view type) {
  IsobmffBoxWalker walker(bytes);
  while (const auto box = walker.next()) {
    if (box->type == type) return box;
  }
  return std::nullopt;
}

std::optional<IsobmffFullBox> readIsobmffFullBox(std::string_view payload) {
  BigEndianCursor cursor(payload);
  const auto version = cursor.read(1);
  const auto flags = cursor.read(3);
  if (!version || !flags) return std::nullopt;
  return IsobmffFullBox{static_cast<std::uint8_t>(*version), static_cast<std::uint32_t>(*flags), cursor.rest()};
}

}  // namespace nft
