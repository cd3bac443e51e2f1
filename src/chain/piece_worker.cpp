#include "chain/piece_worker.h"

#include <exception>
#include <new>

#include "fs/removal_registry.h"
#include "util/processors.h"

namespace nft {

PieceWorker::PieceWorker(bool inlineOnly) {
  // With one processor, each piece handed to a thread would cost two switches.
  if (inlineOnly || oneProcessorOnly()) return;
  // The worker must never take an interrupt: the handler's cleanup assumes
  // it runs while the main thread is outside a step it has held them for.
  // A thread starts with the mask of the one that makes it.
  InterruptsHeld held;
  try {
    worker_ = std::thread([this] { work(); });
  } catch (const std::exception&) {
    // No thread to be had: each piece is dealt with as it comes.
  }
}

PieceWorker::~PieceWorker() { stop(); }

void PieceWorker::stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void PieceWorker::startImage(FileInProgress* file, Taken taken) {
  waitUntilAtMost(0);
  file_ = file;
  writing_ = file != nullptr;
  writeFailed_.store(false, std::memory_order_release);
  digest_.reset();
  image_ = Image{};
  scanning_ = taken.leads;
  if (taken.digest) {
    digest_.emplace();
    if (!digest_->started()) image_.digest = std::unexpected(std::string("out of memory for the digest"));
  }
}

// A failed write's message is made in memory; with none left, the write
// has failed all the same, and the image goes on in memory, where the
// same write fails again when it is named and is reported there.
bool PieceWorker::appendToFile(std::string_view piece) {
  try {
    return file_->append(piece).has_value();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The write comes first: a full disk is found before anything else is
// spent on the piece.
void PieceWorker::deal(std::string_view piece) {
  if (writing_) {
    writing_ = appendToFile(piece);
    if (writing_) {
      ++image_.piecesWritten;
      image_.bytesWritten += piece.size();
    } else {
      writeFailed_.store(true, std::memory_order_release);
    }
  }
  if (scanning_) image_.leads.scan(piece);
  if (digest_) digest_->add(piece);
}

void PieceWorker::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ > 0 || closed_; });
    if (count_ == 0) return;
    const std::string_view piece = pieces_[first_];
    lock.unlock();
    deal(piece);
    lock.lock();
    first_ = (first_ + 1) % kMaxPieces;
    --count_;
    changed_.notify_all();
  }
}

void PieceWorker::add(std::string_view piece) {
  if (!worker_.joinable()) {
    deal(piece);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return count_ < kMaxPieces; });
  pieces_[(first_ + count_) % kMaxPieces] = piece;
  ++count_;
  changed_.notify_all();
}

void PieceWorker::waitUntilAtMost(std::size_t count) {
  if (!worker_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, count] { return count_ <= count; });
}

// An image that goes nowhere and takes nothing: starting it allocates nothing.
void PieceWorker::abandonImage() { startImage(nullptr, Taken{}); }

PieceWorker::Image PieceWorker::finishImage() {
  waitUntilAtMost(0);
  if (digest_ && !image_.digest) image_.digest = digest_->finish();
  digest_.reset();
  file_ = nullptr;
  writing_ = false;
  return std::move(image_);
}

}  // namespace nft
