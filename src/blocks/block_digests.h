#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blocks/block.h"

namespace nft {

/// The MD5 digests of the blocks as stored, taken on a second thread while
/// the run goes on: nothing on the key chain waits for them. Where no
/// thread can be started, they are taken at once.
class BlockDigests {
 public:
  /// Where the second thread reads the blocks.
  enum class Order {
    /// All of them at once, side by side, at the start: quickest when
    /// their pages are in memory already.
    kAhead,
    /// Each just behind where the run has read it (told through read()),
    /// so that a disk is asked for every byte once, in the order the key
    /// chain needs them. With a single processor to share, they are
    /// instead taken side by side once the run has read them all.
    kBehind,
  };
  /// kAhead when every page of every block is in memory now, else kBehind.
  /// (The system says every page is in memory for a file that the user
  /// neither owns nor may write, so such blocks are always taken ahead.)
  static Order orderFor(const std::vector<Block>& blocks);

  /// Starts on `blocks`, whose bytes must stay as they are until finish().
  static BlockDigests start(const std::vector<Block>& blocks, Order order);
  BlockDigests(BlockDigests&&) noexcept;
  BlockDigests& operator=(BlockDigests&&) noexcept;
  /// Stops waiting for the run to read on, and waits for the thread.
  ~BlockDigests();

  /// What the run calls to tell that block `position` is read up to
  /// `bytes`, and every block before it wholly (for kBehind; nothing when
  /// there was no memory for the digests). Valid while this lives.
  std::function<void(std::size_t position, std::size_t bytes)> progress();

  struct Failed {
    std::string cause;
    std::size_t position;  // of the block at fault (0 when none is)
  };
  /// Waits for the digests and records them in `blocks` (the same, in the
  /// same order); the run is done reading them. Fails when a block was cut
  /// short while it was read, or when no digest can be taken.
  std::expected<void, Failed> finish(std::vector<Block>& blocks);

 private:
  struct State;
  explicit BlockDigests(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace nft
