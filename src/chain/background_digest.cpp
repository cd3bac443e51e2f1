#include "chain/background_digest.h"

#include <exception>

#include "fs/removal_registry.h"

namespace nft {

BackgroundSha256::BackgroundSha256() {
  // The worker must never take an interrupt: the handler's cleanup assumes
  // it runs while the main thread is outside a step it has held them for.
  // A thread starts with the mask of the one that makes it.
  InterruptsHeld held;
  try {
    worker_ = std::thread([this] { digestPieces(); });
  } catch (const std::exception&) {
    // No thread to be had: each piece is digested as it comes.
  }
}

BackgroundSha256::BackgroundSha256(std::string_view bytes) : BackgroundSha256() { add(bytes); }

// Only stops the thread: finishing the digest could allocate, and a
// destructor must not fail.
BackgroundSha256::~BackgroundSha256() { stop(); }

void BackgroundSha256::stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundSha256::digestPieces() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ > 0 || closed_; });
    if (count_ == 0) return;
    const std::string_view piece = pieces_[first_];
    lock.unlock();
    stream_.add(piece);
    lock.lock();
    first_ = (first_ + 1) % kMaxPieces;
    --count_;
    changed_.notify_all();
  }
}

void BackgroundSha256::add(std::string_view piece) {
  if (!worker_.joinable()) {
    stream_.add(piece);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return count_ < kMaxPieces; });
  pieces_[(first_ + count_) % kMaxPieces] = piece;
  ++count_;
  changed_.notify_all();
}

void BackgroundSha256::waitUntilAtMost(std::size_t count) {
  if (!worker_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, count] { return count_ <= count; });
}

const std::expected<std::string, std::string>& BackgroundSha256::result() {
  if (done_) return digest_;
  stop();
  digest_ = stream_.finish();
  done_ = true;
  return digest_;
}

}  // namespace nft
