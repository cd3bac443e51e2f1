#pragma once

#include <unistd.h>
#include <utility>

namespace nft {

/// An open file descriptor, closed when the object goes; -1 holds none.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) adopt(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  /// Closes what is held and holds `fd` instead.
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  /// Closes what is held; returns what close returned (0 when nothing was held).
  int reset() {
    const int closed = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

}  // namespace nft
