#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "blocks/block.h"

namespace nft {

/// The MD5 digests of the blocks as stored, taken together on a second
/// thread while the run goes on: nothing on the key chain waits for them,
/// so the chain's own work starts at once, and the disk reads the later
/// blocks while the first ones are decrypted. Where no thread can be
/// started, they are taken at once.
class BlockDigests {
 public:
  /// Starts on `blocks`, whose bytes must stay as they are until finish().
  static BlockDigests start(const std::vector<Block>& blocks);
  BlockDigests(BlockDigests&&) noexcept;
  BlockDigests& operator=(BlockDigests&&) noexcept;
  ~BlockDigests();

  struct Failed {
    std::string cause;
    std::size_t position;  // of the block at fault (0 when none is)
  };
  /// Waits for the digests and records them in `blocks` (the same, in the
  /// same order). Fails when a block was cut short while it was read, or
  /// when no digest can be taken.
  std::expected<void, Failed> finish(std::vector<Block>& blocks);

 private:
  struct State;
  explicit BlockDigests(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace nft
