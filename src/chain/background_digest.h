#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <thread>

namespace nft {

/// The SHA-256 of some bytes, taken on a second thread while the caller
/// goes on with other work on the same bytes (writing them out, say), so
/// that on two cores the check costs next to nothing. Where no thread can
/// be started, the digest is taken when it is asked for. The bytes must
/// stay as they are until then.
class BackgroundSha256 {
 public:
  explicit BackgroundSha256(std::string_view bytes);
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  /// The digest as 64 lowercase hexadecimal digits; waits for it.
  const std::expected<std::string, std::string>& result();

 private:
  std::string_view bytes_;
  std::expected<std::string, std::string> digest_;
  bool done_ = false;
  std::thread worker_;
};

}  // namespace nft
