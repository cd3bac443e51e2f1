#include "chain/background_digest.h"

#include <exception>

#include "crypto/sha256.h"
#include "fs/removal_registry.h"

namespace nft {

BackgroundSha256::BackgroundSha256(std::string_view bytes) : bytes_(bytes) {
  // The worker must never take an interrupt: the handler's cleanup assumes
  // it runs while the main thread is outside a step it has held them for.
  // A thread starts with the mask of the one that makes it.
  InterruptsHeld held;
  try {
    worker_ = std::thread([this] { digest_ = sha256Hex(bytes_); });
  } catch (const std::exception&) {
    // No thread to be had: the digest is taken on this one when asked.
  }
}

BackgroundSha256::~BackgroundSha256() {
  if (worker_.joinable()) worker_.join();
}

const std::expected<std::string, std::string>& BackgroundSha256::result() {
  if (done_) return digest_;
  if (worker_.joinable()) {
    worker_.join();
  } else {
    digest_ = sha256Hex(bytes_);
  }
  done_ = true;
  return digest_;
}

}  // namespace nft
