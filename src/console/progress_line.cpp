/*
 * Formats a block's progress as text and shows it on the console, throttled. ProgressLine acts
 * only when the console shows progress. start sets the block and its start time, and advance shows
 * the line after the first second, then at most every 250 ms.
 */
#include "console/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "console/console.h"

namespace nft {

namespace {

// Quick work needs no line; a person waiting on long work needs one that
// moves, but not so often that the terminal's writing costs.
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kShownEvery = std::chrono::milliseconds(250);

constexpr double kBytesPerMegabyte = 1e6;

}  // namespace

std::string progressText(int position, std::size_t done, std::size_t total, double seconds) {
  // 412,300,000 of 1,073,700,000 bytes in 4.833 seconds gives "412.3 of 1073.7 MB, 85.3 MB/s".
  // Zero seconds gives a rate of 0 instead of a division by zero.
  const double rate = seconds > 0 ? static_cast<double>(done) / kBytesPerMegabyte / seconds : 0;
  char text[96];
  const int length = std::snprintf(text, sizeof text, "Block %d: %.1f of %.1f MB, %.1f MB/s", position,
                                   static_cast<double>(done) / kBytesPerMegabyte,
                                   static_cast<double>(total) / kBytesPerMegabyte, rate);
  if (length < 0) return "";
  // snprintf returns the length it would have written, so text that was clipped is cut to what the
  // buffer holds.
  return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

ProgressLine::ProgressLine(const Console& console, Clock clock)
    : console_(console), clock_(std::move(clock)), shown_(console.showsProgress()) {}

std::chrono::steady_clock::time_point ProgressLine::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ProgressLine::start(int position, std::size_t total) {
  if (!shown_) return;
  position_ = position;
  total_ = total;
  started_ = now();
  lastShown_.reset();
}

void ProgressLine::advance(std::size_t done) {
  if (!shown_) return;
  const auto at = now();
  if (at - started_ < kQuietFor) return;
  if (lastShown_ && at - *lastShown_ < kShownEvery) return;
  lastShown_ = at;
  const double seconds = std::chrono::duration<double>(at - started_).count();
  console_.showProgress(progressText(position_, done, total_, seconds));
}

}  // namespace nft
