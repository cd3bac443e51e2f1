/*
 * Keeps, as one atomic count over the blocks laid end to end, how far the reading thread has got,
 * so a follower can wait just behind it. The constructor turns the sizes into start offsets;
 * reached and reachedEnd only raise the count, abandon sets it to kAbandoned, and the waits block
 * on it through waitUntil.
 */
#include "blocks/blocks_read.h"

#include <algorithm>

namespace nft {

BlocksRead::BlocksRead(const std::vector<std::size_t>& sizes) {
  for (const std::size_t size : sizes) {
    starts_.push_back(end_);
    end_ += size;  // the blocks are mapped together, so their sum fits
  }
}

void BlocksRead::advanceTo(std::uint64_t total) {
  std::uint64_t now = read_.load(std::memory_order_relaxed);
  // Raises only: a smaller total, or kAbandoned already stored, leaves the count as it is.
  while (now != kAbandoned && now < total &&
         !read_.compare_exchange_weak(now, total, std::memory_order_release, std::memory_order_relaxed)) {
  }
  read_.notify_all();
}

std::uint64_t BlocksRead::endOf(std::size_t position) const {
  return position + 1 < starts_.size() ? starts_[position + 1] : end_;
}

std::uint64_t BlocksRead::waitUntil(std::uint64_t total) const {
  std::uint64_t now = read_.load(std::memory_order_acquire);
  // kAbandoned is above any total, so abandon ends this loop.
  while (now < total) {
    read_.wait(now, std::memory_order_acquire);
    now = read_.load(std::memory_order_acquire);
  }
  return now;
}

void BlocksRead::reached(std::size_t position, std::size_t bytes) {
  if (position >= starts_.size()) return;
  // With starts {0, 100} and end 250, reached(1, 400) gives 100 + min(400, 150) = 250.
  advanceTo(starts_[position] + std::min<std::uint64_t>(bytes, endOf(position) - starts_[position]));
}

void BlocksRead::reachedEnd() { advanceTo(end_); }

void BlocksRead::abandon() {
  read_.store(kAbandoned, std::memory_order_release);
  read_.notify_all();
}

std::optional<std::size_t> BlocksRead::waitBeyond(std::size_t position, std::size_t have) const {
  const std::uint64_t start = starts_.at(position);
  const std::uint64_t size = endOf(position) - start;
  // Asks for one byte past `have`, capped at the block's size, so a block already read whole
  // returns at once.
  const std::uint64_t now = waitUntil(start + std::min<std::uint64_t>(have + 1, size));
  if (now == kAbandoned) return std::nullopt;
  return static_cast<std::size_t>(std::min(now - start, size));
}

bool BlocksRead::waitForEnd() const { return waitUntil(end_) != kAbandoned; }

}  // namespace nft
