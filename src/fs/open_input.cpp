#include "fs/open_input.h"

#include <cerrno>
#include <fcntl.h>

#include "fs/disk.h"
#include "fs/open_input_for_testing.h"

namespace nft {

namespace {

std::function<void()> gAfterLookup;
bool gWithoutProc = false;

// Read-only, never a controlling terminal, and no wait for a FIFO's writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool allowed(const struct stat& status, InputKind kind) {
  return kind == InputKind::kAnyReadable || S_ISREG(status.st_mode);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens for reading the file that `located` (an O_PATH descriptor) stands for.
int reopenForReading(int located, const std::string& path, int linkFlags) {
  if (!gWithoutProc) {
    const std::string self = "/proc/self/fd/" + std::to_string(located);
    const int fd = ::open(self.c_str(), kReadFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  // No /proc: the name once more; the caller checks that it is the same file.
  return ::open(path.c_str(), kReadFlags | linkFlags);
}

}  // namespace

void afterInputLookupForTesting(std::function<void()> hook) { gAfterLookup = std::move(hook); }
void openInputWithoutProcForTesting(bool withoutProc) { gWithoutProc = withoutProc; }

std::expected<OpenInput, std::string> openInput(const std::string& path, InputKind kind, LinkAtName link) {
  // With O_NOFOLLOW, O_PATH opens a link itself, for fstat to tell.
  const int linkFlags = link == LinkAtName::kRefuse ? O_NOFOLLOW : 0;
  const Descriptor located(::open(path.c_str(), O_PATH | O_CLOEXEC | linkFlags));
  if (located.get() < 0) return std::unexpected(systemError("open", path, errno));
  struct stat seen{};
  if (::fstat(located.get(), &seen) != 0) return std::unexpected(systemError("stat", path, errno));
  if (S_ISLNK(seen.st_mode)) return std::unexpected("open " + path + ": a symbolic link");
  if (!allowed(seen, kind)) return std::unexpected("open " + path + ": not a regular file");
  if (gAfterLookup) gAfterLookup();

  OpenInput input{Descriptor(reopenForReading(located.get(), path, linkFlags)), {}};
  if (input.fd.get() < 0) return std::unexpected(systemError("open", path, errno));
  if (::fstat(input.fd.get(), &input.status) != 0) return std::unexpected(systemError("stat", path, errno));
  if (!sameFile(seen, input.status)) return std::unexpected("open " + path + ": replaced while being opened");
  // Reads from a pipe wait for its writer, as usual, from here on.
  ::fcntl(input.fd.get(), F_SETFL, ::fcntl(input.fd.get(), F_GETFL) & ~O_NONBLOCK);
  return input;
}

}  // namespace nft
