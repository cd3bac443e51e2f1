/*
 * Opens a directory by path as O_PATH handles, one element at a time, starting from "/" or "."
 * depending on the first character. step opens each element without following links. It then
 * either duplicates a real directory or lets the system follow a link with O_DIRECTORY. A failure
 * returns errno's text, naming `shown`.
 */
#include "fs/directory_walk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/disk.h"

namespace nft {

namespace {

constexpr int kLookFlags = O_PATH | O_CLOEXEC;

// `name` in `dir`, followed if it is a link, which is noted in `walked`
// when someone else made it.
int step(int dir, const std::string& name, WalkedDirectory& walked) {
  Descriptor here(::openat(dir, name.c_str(), kLookFlags | O_NOFOLLOW));
  struct stat status{};
  if (here.get() < 0 || ::fstat(here.get(), &status) != 0) return -1;
  if (!S_ISLNK(status.st_mode)) {
    // Duplicated because `here` closes its descriptor on return.
    if (S_ISDIR(status.st_mode)) return ::fcntl(here.get(), F_DUPFD_CLOEXEC, 0);
    errno = ENOTDIR;
    return -1;
  }
  // Only the first such link on the path is recorded.
  if (status.st_uid != ::geteuid() && status.st_uid != 0 && !walked.othersLink) walked.othersLink = status.st_uid;
  return ::openat(dir, name.c_str(), kLookFlags | O_DIRECTORY);
}

}  // namespace

std::expected<WalkedDirectory, std::string> walkToDirectory(const std::string& path, const std::string& name) {
  const std::string& shown = name.empty() ? path : name;
  WalkedDirectory walked;
  walked.handle.adopt(::open(!path.empty() && path.front() == '/' ? "/" : ".", kLookFlags | O_DIRECTORY));
  // An empty path fails with ENOENT, so the message reads "No such file or directory".
  if (path.empty()) errno = ENOENT;
  if (path.empty() || walked.handle.get() < 0) return std::unexpected(systemError("open", shown, errno));
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string element = path.substr(start, end - start);
    start = end + 1;
    // For "/a//b/." only "a" and "b" are stepped into; ".." is passed to openat.
    if (element.empty() || element == ".") continue;
    const int next = step(walked.handle.get(), element, walked);
    if (next < 0) return std::unexpected(systemError("open", shown, errno));
    walked.handle.adopt(next);
  }
  return walked;
}

}  // namespace nft
