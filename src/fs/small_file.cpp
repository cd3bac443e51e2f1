#include "fs/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/disk.h"

namespace nft {

namespace {

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens for reading the very file that `reference` (an O_PATH descriptor of
// a regular file) stands for.
int reopenForReading(int reference, const std::string& path, const struct stat& expected) {
  const std::string self = "/proc/self/fd/" + std::to_string(reference);
  const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 || errno != ENOENT) return fd;
  // No /proc: open the name again, without waiting on a FIFO or making a
  // device our terminal, and make sure it is still the same file.
  const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (again < 0) return -1;
  struct stat status{};
  if (::fstat(again, &status) != 0 || !sameFile(status, expected)) {
    ::close(again);
    errno = ESTALE;
    return -1;
  }
  return again;
}

}  // namespace

std::expected<std::string, std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes) {
  OwnedFd reference(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (reference.get() < 0) return std::unexpected(systemError("open", path, errno));
  struct stat status{};
  if (::fstat(reference.get(), &status) != 0) return std::unexpected(systemError("stat", path, errno));
  if (!S_ISREG(status.st_mode)) return std::unexpected("open " + path + ": not a regular file");
  if (static_cast<std::size_t>(status.st_size) > maxBytes) {
    return std::unexpected("open " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
  }
  OwnedFd file(reopenForReading(reference.get(), path, status));
  if (file.get() < 0) return std::unexpected(systemError("open", path, errno));

  // One byte more than allowed tells a file that grew since it was looked at.
  std::string content(maxBytes + 1, '\0');
  std::size_t used = 0;
  while (used < content.size()) {
    const ssize_t n = ::read(file.get(), content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(systemError("read", path, errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > maxBytes) return std::unexpected("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
  content.resize(used);
  return content;
}

}  // namespace nft
