#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

/// One marker segment of a JPEG file's header.
struct JpegSegment {
  unsigned char marker;      // the byte after 0xFF: 0xE1 for APP1
  std::size_t offset;        // where the marker's 0xFF stands
  std::size_t size;          // marker, length field and payload
  std::string_view payload;  // after the length field
};

/// Walks the segments between the start-of-image marker and the start of
/// the compressed data (SOS) or the end of the image, whichever comes
/// first; a segment whose length runs past the data ends the walk. Reads
/// only inside `jpeg` and allocates nothing.
class JpegSegmentWalker {
 public:
  explicit JpegSegmentWalker(std::string_view jpeg);
  /// The next segment, or nothing at the end of the header.
  std::optional<JpegSegment> next();

 private:
  std::string_view jpeg_;
  std::size_t at_;
};

/// The length field of a segment that carries `payloadSize` bytes (the
/// field counts itself), or nothing past the format's 65535.
std::optional<std::uint16_t> jpegSegmentLength(std::uint64_t payloadSize);

/// A whole segment with `marker` that carries `payload`: its 0xFF, the
/// marker, the length field and the payload; nothing when the payload is
/// too large for the length field.
std::optional<std::string> jpegSegmentBytes(unsigned char marker, std::string_view payload);

}  // namespace nft
