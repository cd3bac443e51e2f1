/*
 * Reads and writes JPEG marker segments. The walker steps from just after the start-of-image
 * marker through each segment's length field and returns views into the input. jpegSegmentLength
 * and jpegSegmentBytes build the header and whole bytes of a segment for a payload.
 */
#include "image/containers/jpeg_segments.h"

#include "image/containers/byte_reader.h"
#include "image/containers/byte_writer.h"

namespace nft {

namespace {

constexpr std::uint64_t kLengthFieldSize = 2;
constexpr std::uint64_t kMaxSegmentLength = 0xFFFF;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;

bool isStandalone(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

JpegSegmentWalker::JpegSegmentWalker(std::string_view jpeg) : jpeg_(jpeg), at_(jpeg.size()) {
  // With no start-of-image marker, `at_` stays at the end, so the walk yields nothing.
  if (jpeg.size() >= 2 && jpeg.starts_with("\xFF\xD8")) at_ = 2;
}

std::optional<JpegSegment> JpegSegmentWalker::next() {
  // Fill bytes (repeated 0xFF) may stand before a marker.
  while (at_ + 1 < jpeg_.size() && static_cast<unsigned char>(jpeg_[at_]) == 0xFF &&
         static_cast<unsigned char>(jpeg_[at_ + 1]) == 0xFF) {
    // The loop stops on the last 0xFF of a run, the one just before the marker byte.
    ++at_;
  }
  if (at_ + 2 > jpeg_.size() || static_cast<unsigned char>(jpeg_[at_]) != 0xFF) return std::nullopt;
  const auto marker = static_cast<unsigned char>(jpeg_[at_ + 1]);
  // 0x00 after 0xFF is a stuffed byte, not a marker.
  if (marker == kStartOfScan || marker == kEndOfImage || marker == 0x00) return std::nullopt;
  if (isStandalone(marker)) {
    // TEM and RST0 to RST7 carry no length field: each is two bytes with an empty payload.
    const JpegSegment segment{marker, at_, 2, {}};
    at_ += 2;
    return segment;
  }
  if (at_ + 4 > jpeg_.size()) return std::nullopt;
  const std::size_t length = readBigEndian(jpeg_, at_ + 2, 2);
  // The length counts its own two bytes, so 0x0010 gives a 14-byte payload in an 18-byte segment.
  if (length < 2 || length > jpeg_.size() - at_ - 2) return std::nullopt;
  const JpegSegment segment{marker, at_, 2 + length, jpeg_.substr(at_ + 4, length - 2)};
  at_ += 2 + length;
  return segment;
}

std::optional<std::uint16_t> jpegSegmentLength(std::uint64_t payloadSize) {
  // A payload of 65533 bytes gives the largest field, 65535; a payload of 65534 gives nothing.
  if (payloadSize > kMaxSegmentLength - kLengthFieldSize) return std::nullopt;
  return static_cast<std::uint16_t>(payloadSize + kLengthFieldSize);
}

std::optional<std::string> jpegSegmentBytes(unsigned char marker, std::string_view payload) {
  const auto length = jpegSegmentLength(payload.size());
  if (!length) return std::nullopt;
  std::string segment{'\xFF', static_cast<char>(marker)};
  appendBigEndian(segment, *length, sizeof(*length));
  segment += payload;
  return segment;
}

}  // namespace nft
