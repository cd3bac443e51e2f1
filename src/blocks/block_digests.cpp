#include "blocks/block_digests.h"

#include <exception>
#include <new>
#include <string_view>
#include <thread>

#include "crypto/md5_lanes.h"
#include "fs/removal_registry.h"
#include "util/quote.h"

namespace nft {

struct BlockDigests::State {
  std::vector<std::string_view> contents;
  std::expected<std::vector<Md5Digest>, std::string> digests;
  std::thread worker;

  void take() {
    try {
      digests = md5DigestsOf(contents);
    } catch (const std::bad_alloc&) {
      digests = std::unexpected(std::string("out of memory for the block digests"));
    }
  }

  void wait() {
    if (worker.joinable()) worker.join();
  }

  ~State() { wait(); }
};

BlockDigests::BlockDigests(std::unique_ptr<State> state) : state_(std::move(state)) {}
BlockDigests::BlockDigests(BlockDigests&&) noexcept = default;
BlockDigests& BlockDigests::operator=(BlockDigests&&) noexcept = default;
BlockDigests::~BlockDigests() = default;

BlockDigests BlockDigests::start(const std::vector<Block>& blocks) {
  auto state = std::unique_ptr<State>(new (std::nothrow) State);
  if (state == nullptr) return BlockDigests(nullptr);
  for (const Block& block : blocks) state->contents.push_back(block.Data.view());
  // The worker must never take an interrupt: the handler's cleanup assumes
  // it runs while the main thread is outside a step it has held them for.
  InterruptsHeld held;
  try {
    State* taking = state.get();
    state->worker = std::thread([taking] { taking->take(); });
  } catch (const std::exception&) {
    state->take();  // no thread to be had: here and now
  }
  return BlockDigests(std::move(state));
}

std::expected<void, BlockDigests::Failed> BlockDigests::finish(std::vector<Block>& blocks) {
  if (state_ == nullptr) return std::unexpected(Failed{"out of memory for the block digests", 0});
  state_->wait();
  if (!state_->digests) return std::unexpected(Failed{state_->digests.error(), 0});
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (!blocks[k].Data.intact()) {
      return std::unexpected(
          Failed{"block file " + quotedIfUnclear(blocks[k].Filename) + " was cut short while being read", k});
    }
    blocks[k].MD5Hash = (*state_->digests)[k];
  }
  return {};
}

}  // namespace nft
