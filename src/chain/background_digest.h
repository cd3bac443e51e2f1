#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "crypto/sha256.h"

namespace nft {

/// The SHA-256 of some bytes, taken on a second thread while the caller
/// goes on with other work on the same bytes (writing them out, say), so
/// that on two cores the check costs next to nothing. The bytes come whole
/// or a piece at a time. Where no thread can be started, each piece is
/// digested as it is handed over.
class BackgroundSha256 {
 public:
  /// A digest of the pieces that add() hands over.
  BackgroundSha256();
  /// A digest of `bytes`, which must stay as they are until result().
  explicit BackgroundSha256(std::string_view bytes);
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  /// Hands over the next piece, which must stay as it is until the digest
  /// is done with it (see waitUntilAtMost).
  void add(std::string_view piece);
  /// Waits until no more than `count` of the pieces handed over are still
  /// to be digested: the rest may be changed again.
  void waitUntilAtMost(std::size_t count);
  /// The digest as 64 lowercase hexadecimal digits; waits for it.
  const std::expected<std::string, std::string>& result();

 private:
  void digestPieces();
  // Lets the thread digest what it was handed, and waits for it.
  void stop();

  static constexpr std::size_t kMaxPieces = 4;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::string_view, kMaxPieces> pieces_;  // a ring: the oldest is being digested
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool closed_ = false;
  Sha256Stream stream_;
  std::expected<std::string, std::string> digest_;
  bool done_ = false;
  std::thread worker_;
};

}  // namespace nft
