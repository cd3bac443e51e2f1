#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nft {

/// How far a run has read its blocks, which it reads one after another in
/// their order, told by the thread that reads them to a thread that wants
/// to read the same bytes just behind it: from the page cache rather than
/// from the disk, and without making the disk serve two places at once.
class BlocksRead {
 public:
  /// For blocks of these sizes, in the order they are read.
  explicit BlocksRead(const std::vector<std::size_t>& sizes);

  /// Block `position` is read up to `bytes` (at most its end), and every
  /// block before it wholly. Never moves back.
  void reached(std::size_t position, std::size_t bytes);
  /// Every block is read.
  void reachedEnd();
  /// Nothing more will be read: whoever waits stops waiting.
  void abandon();

  /// How much of block `position` is read once more than `have` of it is
  /// (or all of it, when it is shorter); nothing when the reading was
  /// abandoned first. Waits until then.
  std::optional<std::size_t> waitBeyond(std::size_t position, std::size_t have) const;
  /// Waits until every block is read; false when the reading was abandoned first.
  bool waitForEnd() const;
  /// Whether every block is read, now.
  bool allRead() const { return read_.load(std::memory_order_acquire) == end_; }

 private:
  static constexpr std::uint64_t kAbandoned = UINT64_MAX;
  std::uint64_t endOf(std::size_t position) const;
  void advanceTo(std::uint64_t total);
  // What is read once at least `total` is (or the reading is abandoned).
  std::uint64_t waitUntil(std::uint64_t total) const;

  std::vector<std::uint64_t> starts_;  // where each block begins in the run of all of them
  std::uint64_t end_ = 0;
  std::atomic<std::uint64_t> read_{0};  // bytes of that run read so far, or kAbandoned
};

}  // namespace nft
