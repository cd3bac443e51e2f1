#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace nft {

/// The SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits, as
/// sha256sum prints it.
std::expected<std::string, std::string> sha256Hex(std::string_view bytes);

/// The same digest, of bytes given a piece at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;
  ~Sha256Stream();

  /// False when there was no memory to start the digest; finish() then fails.
  bool started() const { return state_ != nullptr; }
  void add(std::string_view bytes);
  /// The digest of everything added; a failure anywhere on the way is told here.
  std::expected<std::string, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nft
