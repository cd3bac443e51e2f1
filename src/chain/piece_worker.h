#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "crypto/sha256.h"
#include "fs/safe_write.h"
#include "image/description/text_patterns.h"

namespace nft {

/// Does, on a second thread, what a restored image needs done with each of
/// its pieces once it is decrypted, none of which the next key waits for:
/// writes the piece into the image's file, looks through it for the leads
/// of the description's patterns while it is fresh, and takes its SHA-256
/// for the manifest's check. The pieces of one image are dealt with in the
/// order they are handed over; the decrypting goes on meanwhile. Where no
/// thread can be started, the process may run on one processor only, or
/// `inlineOnly` asks for no thread, each piece is dealt with as it is
/// handed over.
class PieceWorker {
 public:
  explicit PieceWorker(bool inlineOnly);
  ~PieceWorker();
  PieceWorker(const PieceWorker&) = delete;
  PieceWorker& operator=(const PieceWorker&) = delete;

  /// Whether the pieces are dealt with on a thread of their own.
  bool threaded() const { return worker_.joinable(); }
  /// What is taken of an image's pieces besides writing them.
  struct Taken {
    /// Its SHA-256, to check it with.
    bool digest = false;
    /// The leads of the description's patterns, for an image to be searched.
    bool leads = false;
  };
  /// Starts the next image: its pieces go into `file` (nowhere when null),
  /// and what `taken` asks for is taken of them. Every piece of the image
  /// before must be done (see waitUntilAtMost).
  void startImage(FileInProgress* file, Taken taken);
  /// Hands over the next piece, which must stay as it is until it is done.
  void add(std::string_view piece);
  /// Waits until no more than `count` of the pieces handed over are still
  /// to be done: the rest may be changed again.
  void waitUntilAtMost(std::size_t count);

  /// Whether writing a piece of the image into its file failed: that piece
  /// and those after it are not written. May be asked at any time.
  bool writeFailed() const { return writeFailed_.load(std::memory_order_acquire); }
  /// How many pieces of the image, and bytes, are in its file; valid once
  /// none is waiting (see waitUntilAtMost).
  std::size_t piecesWritten() const { return image_.piecesWritten; }
  std::size_t bytesWritten() const { return image_.bytesWritten; }

  /// What became of the pieces of the image, once every one is done.
  struct Image {
    /// How many of its pieces were written whole into the file: all of them,
    /// or up to the first whose writing failed, after which none is written.
    std::size_t piecesWritten = 0;
    /// The bytes those pieces hold.
    std::size_t bytesWritten = 0;
    /// Scanned only when asked for (see Taken).
    TextPatternLeads leads;
    /// Set when asked for (see Taken): the SHA-256 as 64 lowercase hexadecimal digits.
    std::optional<std::expected<std::string, std::string>> digest;
  };
  /// Waits for every piece handed over; the image is done with.
  Image finishImage();
  /// The same, for an image given up: nothing is made of it, and nothing
  /// is allocated.
  void abandonImage();

 private:
  static constexpr std::size_t kMaxPieces = 8;

  void work();
  void deal(std::string_view piece);
  bool appendToFile(std::string_view piece);
  // Lets the thread do what it was handed, and waits for it.
  void stop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::string_view, kMaxPieces> pieces_;  // a ring: the oldest is being dealt with
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool closed_ = false;

  // The image's state, touched only by whoever deals with its pieces, or by
  // the caller once none is waiting.
  FileInProgress* file_ = nullptr;
  bool writing_ = false;
  std::atomic<bool> writeFailed_ = false;
  bool scanning_ = false;
  std::optional<Sha256Stream> digest_;
  Image image_;

  std::thread worker_;
};

}  // namespace nft
