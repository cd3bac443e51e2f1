/*
 * Wraps one nonblocking inotify descriptor that watches a path for open events, and keeps a
 * running count across calls to opens().
 */
#include "support/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace nft::testing {

OpenWatch::OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // If the watch cannot be added, the descriptor is closed and fd_ is set to -1, which opens()
  // then reports as -1.
  if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenWatch::opens() {
  if (fd_ < 0) return -1;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, events, sizeof events);
    // Reading stops once the nonblocking read finds the queue empty; each record is a header plus
    // len bytes of name.
    if (n <= 0) return opens_;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      opens_ += (event->mask & IN_OPEN) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace nft::testing
