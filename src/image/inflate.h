#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

/// At most this much comes out of any one compressed stream.
inline constexpr std::size_t kInflateLimitPerStream = std::size_t{16} << 20;
/// At most this much comes out of all the streams of one file together.
inline constexpr std::size_t kInflateBudgetPerFile = std::size_t{64} << 20;

/// What is left of one file's allowance of inflated bytes, so that a file
/// of many compressed chunks costs no more than one large one.
class InflateBudget {
 public:
  explicit InflateBudget(std::size_t bytes = kInflateBudgetPerFile) : remaining_(bytes) {}
  std::size_t remaining() const { return remaining_; }
  void spend(std::size_t bytes) { remaining_ -= bytes < remaining_ ? bytes : remaining_; }

 private:
  std::size_t remaining_;
};

/// The bytes that the zlib stream `deflated` (as PNG text chunks hold it)
/// inflates to; nothing when it is not one complete, valid stream, or when
/// it would give more than `limit` bytes or more than `budget` has left.
/// Inflates piece by piece into a buffer that never grows past the smaller
/// of the two, so a stream of a few KiB built to inflate to gigabytes costs
/// no more than that; what was inflated is taken from `budget` either way.
/// Bytes after the end of the stream are ignored.
std::optional<std::string> inflateBounded(std::string_view deflated, InflateBudget& budget,
                                          std::size_t limit = kInflateLimitPerStream);

}  // namespace nft
