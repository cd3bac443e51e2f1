#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace nft {

class Console;

/// The text of a progress line, "Block 3: 412.3 of 1073.7 MB, 85.3 MB/s":
/// `done` of `total` bytes of block `position` in `seconds`.
std::string progressText(int position, std::size_t done, std::size_t total, double seconds);

/// How far the work on one block has come, shown as the console's
/// progress line: once the block has taken a second, and then at most four
/// times a second. Where the console shows no progress (standard error is
/// not a terminal) nothing is done at all, not even a look at the clock.
class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  /// `clock` is what a test varies; the steady clock when empty.
  explicit ProgressLine(const Console& console, Clock clock = {});

  /// Work on block `position`, of `total` bytes, begins now.
  void start(int position, std::size_t total);
  /// `done` bytes of the block are done. Meant to be told once a piece of
  /// a megabyte or so, so that the clock is read rarely.
  void advance(std::size_t done);

 private:
  std::chrono::steady_clock::time_point now() const;

  const Console& console_;
  const Clock clock_;
  const bool shown_;  // the console shows progress at all
  int position_ = 0;
  std::size_t total_ = 0;
  std::chrono::steady_clock::time_point started_{};
  std::optional<std::chrono::steady_clock::time_point> lastShown_{};  // for this block
};

}  // namespace nft
