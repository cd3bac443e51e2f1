#pragma once

#include <string>

namespace nft::testing {

/// Counts how often the file at `path` (a FIFO or a device node too) is
/// opened for reading or writing from now on, by anyone, through inotify.
/// An O_PATH descriptor, which opens nothing, does not count.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  /// The opens seen since the watch began; -1 when it could not be set.
  int opens();

 private:
  int fd_;
  int opens_ = 0;
};

}  // namespace nft::testing
