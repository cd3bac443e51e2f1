#include "fs/open_input.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "fs/directory_walk.h"
#include "fs/disk.h"
#include "fs/path.h"

namespace nft {

namespace {

// Read-only, never a controlling terminal, and no wait for a FIFO's writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool allowed(const struct stat& status, InputKind kind) {
  return kind == InputKind::kAnyReadable || S_ISREG(status.st_mode);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens for reading the file that `located` (an O_PATH descriptor) stands for.
int reopenForReading(int located, int dir, const std::string& name, int linkFlags, const FileSystemSeams& seams) {
  if (!seams.withoutProc) {
    const std::string self = "/proc/self/fd/" + std::to_string(located);
    const int fd = ::open(self.c_str(), kReadFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  // No /proc: the name once more; the caller checks that it is the same file.
  return ::openat(dir, name.c_str(), kReadFlags | linkFlags);
}

// Finds what stands at `name` in `dir` (O_PATH, which opens nothing): the
// name itself first, so that a link is known for one (and by its owner)
// whatever it is swapped for afterwards, and then, where links are
// followed, what it leads to.
std::expected<Descriptor, std::string> locate(int dir, const std::string& name, const std::string& path,
                                              LinkAtName link, struct stat& seen, std::optional<uid_t>& linkOwner) {
  Descriptor located(::openat(dir, name.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW));
  if (located.get() < 0) return std::unexpected(systemError("open", path, errno));
  if (::fstat(located.get(), &seen) != 0) return std::unexpected(systemError("stat", path, errno));
  if (!S_ISLNK(seen.st_mode)) return located;
  if (link == LinkAtName::kRefuse) return std::unexpected("open " + path + ": a symbolic link");
  linkOwner = seen.st_uid;
  located.adopt(::openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
  if (located.get() < 0) return std::unexpected(systemError("open", path, errno));
  if (::fstat(located.get(), &seen) != 0) return std::unexpected(systemError("stat", path, errno));
  return located;
}

std::expected<OpenInput, std::string> openInputAt(int dir, const std::string& name, const std::string& path,
                                                  InputKind kind, LinkAtName link, std::optional<uid_t> othersLink,
                                                  const FileSystemSeams& seams) {
  struct stat seen{}, holder{};
  std::optional<uid_t> linkOwner;
  if (::fstatat(dir, ".", &holder, 0) != 0) return std::unexpected(systemError("stat", path, errno));
  const auto located = locate(dir, name, path, link, seen, linkOwner);
  if (!located) return std::unexpected(located.error());
  if (!allowed(seen, kind)) return std::unexpected("open " + path + ": not a regular file");
  if (seams.afterInputLookup) seams.afterInputLookup();

  const int linkFlags = linkOwner ? 0 : O_NOFOLLOW;
  OpenInput input{Descriptor(reopenForReading(located->get(), dir, name, linkFlags, seams)), {}, {}};
  if (input.fd.get() < 0) return std::unexpected(systemError("open", path, errno));
  if (::fstat(input.fd.get(), &input.status) != 0) return std::unexpected(systemError("stat", path, errno));
  if (!sameFile(seen, input.status)) return std::unexpected("open " + path + ": replaced while being opened");
  input.limit = PermissionLimit::of(input.status, holder, othersLink ? othersLink : linkOwner);
  // Reads from a pipe wait for its writer, as usual, from here on.
  ::fcntl(input.fd.get(), F_SETFL, ::fcntl(input.fd.get(), F_GETFL) & ~O_NONBLOCK);
  return input;
}

}  // namespace

std::expected<OpenInput, std::string> openInput(const std::string& path, InputKind kind, LinkAtName link,
                                                const FileSystemSeams& seams) {
  // The directory that holds the name, which tells who may have put it there.
  const SplitPath where = splitPath(path);
  if (where.name.empty()) return openInputAt(AT_FDCWD, path, path, kind, link, std::nullopt, seams);
  const auto dir = walkToDirectory(where.dir, path);
  if (!dir) return std::unexpected(dir.error());
  return openInputAt(dir->handle.get(), where.name, path, kind, link, dir->othersLink, seams);
}

std::expected<OpenInput, std::string> openInputIn(const Descriptor& dir, const std::string& name,
                                                  const std::string& path, InputKind kind, LinkAtName link,
                                                  std::optional<uid_t> othersLink) {
  return openInputAt(dir.get(), name, path, kind, link, othersLink, FileSystemSeams{});
}

}  // namespace nft
