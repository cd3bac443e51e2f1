#include "blocks/block_digests.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "blocks/blocks_read.h"
#include "crypto/md5_lanes.h"
#include "fs/removal_registry.h"
#include "util/processors.h"
#include "util/quote.h"

namespace nft {

namespace {

std::vector<std::size_t> sizesOf(const std::vector<Block>& blocks) {
  std::vector<std::size_t> sizes;
  for (const Block& block : blocks) sizes.push_back(block.Data.size());
  return sizes;
}


constexpr std::string_view kRunEnded = "the run ended before it read every block";
constexpr std::string_view kOutOfMemory = "out of memory for the block digests";

}  // namespace

struct BlockDigests::State {
  explicit State(const std::vector<Block>& blocks) : read(sizesOf(blocks)) {
    for (const Block& block : blocks) contents.push_back(block.Data.view());
  }

  std::vector<std::string_view> contents;
  Order order = Order::kAhead;
  BlocksRead read;
  std::expected<std::vector<Md5Digest>, std::string> digests;
  bool outOfMemory = false;
  std::thread worker;

  void take() {
    try {
      if (order == Order::kAhead) {
        digests = md5DigestsOf(contents);
      } else if (oneProcessorOnly()) {
        // Side by side costs the one processor least; once read, the pages are in memory.
        digests = read.waitForEnd() ? md5DigestsOf(contents) : std::unexpected(std::string(kRunEnded));
      } else {
        digests = digestsBehindTheRun();
      }
    } catch (...) {
      // Nothing here may allocate again (a second throw would end the
      // process); the thread that finishes says what happened.
      outOfMemory = true;
    }
  }

  // Each block a piece at a time, as far as the run has read it. A run
  // that ends early leaves the digests untaken; nobody asks for them then.
  std::expected<std::vector<Md5Digest>, std::string> digestsBehindTheRun() {
    std::vector<Md5Digest> taken;
    for (std::size_t k = 0; k < contents.size(); ++k) {
      auto hasher = Md5Hasher::create();
      if (!hasher) return std::unexpected(hasher.error());
      for (std::size_t have = 0; have < contents[k].size();) {
        const std::optional<std::size_t> readSoFar = read.waitBeyond(k, have);
        if (!readSoFar) return std::unexpected(std::string(kRunEnded));
        if (auto fed = hasher->update(contents[k].substr(have, *readSoFar - have)); !fed) return std::unexpected(fed.error());
        have = *readSoFar;
      }
      auto digest = hasher->finish();
      if (!digest) return std::unexpected(digest.error());
      taken.push_back(*digest);
    }
    return taken;
  }

  // False when no thread can be had.
  bool startWorker() {
    // The worker must never take an interrupt: the handler's cleanup assumes
    // it runs while the main thread is outside a step it has held them for.
    InterruptsHeld held;
    try {
      worker = std::thread([this] { take(); });
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void wait() {
    if (worker.joinable()) worker.join();
  }

  ~State() {
    read.abandon();
    wait();
  }
};

BlockDigests::BlockDigests(std::unique_ptr<State> state) : state_(std::move(state)) {}
BlockDigests::BlockDigests(BlockDigests&&) noexcept = default;
BlockDigests& BlockDigests::operator=(BlockDigests&&) noexcept = default;
BlockDigests::~BlockDigests() = default;

BlockDigests::Order BlockDigests::orderFor(const std::vector<Block>& blocks) {
  const bool allInMemory = std::ranges::all_of(blocks, [](const Block& block) { return block.Data.inMemory(); });
  return allInMemory ? Order::kAhead : Order::kBehind;
}

BlockDigests BlockDigests::start(const std::vector<Block>& blocks, Order order) {
  std::unique_ptr<State> state;
  try {
    state = std::make_unique<State>(blocks);
  } catch (const std::bad_alloc&) {
    return BlockDigests(nullptr);
  }
  state->order = order;
  if (!state->startWorker()) {
    // No thread to be had: here and now, without waiting for a run that cannot go on meanwhile.
    state->order = Order::kAhead;
    state->take();
  }
  return BlockDigests(std::move(state));
}

std::function<void(std::size_t, std::size_t)> BlockDigests::progress() {
  if (state_ == nullptr) return {};
  BlocksRead* read = &state_->read;
  return [read](std::size_t position, std::size_t bytes) { read->reached(position, bytes); };
}

std::expected<void, BlockDigests::Failed> BlockDigests::finish(std::vector<Block>& blocks) {
  if (state_ == nullptr) return std::unexpected(Failed{std::string(kOutOfMemory), 0});
  state_->read.reachedEnd();
  state_->wait();
  if (state_->outOfMemory) return std::unexpected(Failed{std::string(kOutOfMemory), 0});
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
