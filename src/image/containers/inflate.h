#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace nft {

/// At most this much comes out of any one compressed stream.
inline constexpr std::size_t kInflateLimitPerStream = std::size_t{16} << 20;
/// At most this much comes out of all the streams of one file together.
inline constexpr std::size_t kInflateBudgetPerFile = std::size_t{64} << 20;

/// Inflates the zlib streams of one file (as PNG text chunks hold them)
/// within bounds, so that a small stream built to inflate to gigabytes, or
/// a file of many, costs next to nothing: each stream may give at most
/// `limitPerStream` bytes, and all of them together at most `budget`.
/// What a stream gives goes into one buffer, reused from stream to stream,
/// that grows as needed, to no more than `limitPerStream` bytes. Text stored
/// uncompressed that is decoded into memory is held to the same bounds, so
/// that a file cannot cost more by leaving its text uncompressed.
class BoundedInflater {
 public:
  explicit BoundedInflater(std::size_t budget = kInflateBudgetPerFile,
                           std::size_t limitPerStream = kInflateLimitPerStream)
      : remaining_(budget), limit_(limitPerStream) {}

  /// The bytes that the zlib stream `deflated` inflates to, valid until the
  /// next call; nothing when it is not one complete, valid stream, or when
  /// it would give more than the limit or more than the budget has left.
  /// What was inflated is taken from the budget either way. Bytes after the
  /// end of the stream are ignored.
  std::optional<std::string_view> inflate(std::string_view deflated);

  /// `stored`, text that a chunk holds uncompressed but that costs memory
  /// to decode (a hex raw profile), held to the same bounds as inflated
  /// text: nothing when it is longer than the limit or than what the budget
  /// has left. What it would cost is taken from the budget either way.
  std::optional<std::string_view> admitStored(std::string_view stored);

  /// What is left of the budget.
  std::size_t remaining() const { return remaining_; }
  /// The room the buffer has taken so far: never more than the limit.
  std::size_t bufferCapacity() const { return buffer_.capacity(); }

 private:
  void spend(std::size_t bytes) { remaining_ -= bytes < remaining_ ? bytes : remaining_; }

  std::size_t remaining_;
  std::size_t limit_;
  std::vector<char> buffer_;
};

}  // namespace nft
