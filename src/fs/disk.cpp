#include "fs/disk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/open_input.h"
#include "fs/removal_registry.h"

namespace nft {

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Besides one for each directory made: the standard streams, what the
// libraries hold, the files a run is writing.
constexpr rlim_t kOtherDescriptors = 64;

struct Element {
  std::string name;
  std::string upToHere;  // the path as given, up to and with this element
};

// The elements of `path`, without empty ones and ".".
std::vector<Element> elementsOf(const std::string& path) {
  std::vector<Element> elements;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") elements.push_back({std::move(name), path.substr(0, end)});
    start = end + 1;
  }
  return elements;
}

Descriptor openWalkStart(const std::string& path) {
  return Descriptor(::open(!path.empty() && path.front() == '/' ? "/" : ".", kDirectoryFlags));
}

// How many directories createDirectories would make for `path` now.
std::size_t missingDirectoryCount(const std::string& path) {
  Descriptor dir = openWalkStart(path);
  std::size_t missing = 0;
  for (const Element& element : elementsOf(path)) {
    if (missing > 0) {
      missing += element.name != "..";
      continue;
    }
    Descriptor next(::openat(dir.get(), element.name.c_str(), kDirectoryFlags));
    if (next.get() < 0 && errno != ENOENT) return 0;  // for the walk itself to report
    if (next.get() < 0) missing = 1;
    dir = std::move(next);
  }
  return missing;
}

// The entries of the open `directory`, which this closes; `path` names it in messages.
std::expected<std::vector<DirectoryEntry>, std::string> entriesOf(DIR* directory, const std::string& path) {
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool directoryType = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status{};
      directoryType = ::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(status.st_mode);
    }
    entries.push_back({std::string(name), directoryType});
  }
  const int readError = errno;
  ::closedir(directory);
  if (readError != 0) return std::unexpected(systemError("readdirent", path, readError));

  std::ranges::sort(entries, {}, &DirectoryEntry::name);
  return entries;
}

// A new directory is made private first: until it is known to be the one
// made here, nothing is written into it and no one else's is given our bits.
constexpr mode_t kPrivateDirectoryMode = 0700;

std::string replacedMessage(const std::string& path) {
  return "mkdir " + path + ": replaced by someone else as it was made";
}

// The bits `mode` asks for, less the umask, as mkdir would give them; the
// set-group-ID bit a directory takes from its parent stays.
mode_t finalDirectoryMode(mode_t mode, const struct stat& status) {
  return (mode & ~currentUmask() & 01777) | (status.st_mode & S_ISGID);
}

// Only this user can make a directory of this user's, and only its maker
// can write into a private one: a directory put in place of the one just
// made by someone who may write to the parent (their own, or one open to
// others) is not both.
bool isOursAndPrivate(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// A directory that only this user, or root, can have put files in.
bool isTrustedDirectory(const struct stat& status) {
  const bool ownersOnly = (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0;
  return S_ISDIR(status.st_mode) && (status.st_uid == ::geteuid() || status.st_uid == 0) && ownersOnly;
}

// Fails unless the directory open as `made` is empty, as a new one is (one
// of ours that holds something was put in its place), then gives it the
// bits `mode` asks for.
std::expected<void, std::string> finishJustMade(const Descriptor& made, mode_t mode, const struct stat& status,
                                                const std::string& path) {
  const auto entries = listDirectoryIn(made, path);
  if (!entries) return std::unexpected(entries.error());
  if (!entries->empty()) return std::unexpected(replacedMessage(path));
  // A handle the bits can be set through: the one held opens nothing.
  const Descriptor readable(::openat(made.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0 || ::fchmod(readable.get(), finalDirectoryMode(mode, status)) != 0) {
    return std::unexpected(systemError("chmod", path, errno));
  }
  return {};
}

// Opens the directory just made as `name` in `parent`, a link at that name
// not followed, checks that it is that one, and gives it its final mode.
std::expected<Descriptor, std::string> openJustMade(const Descriptor& parent, const std::string& name, mode_t mode,
                                                    struct stat& status, const std::string& path) {
  Descriptor made(::openat(parent.get(), name.c_str(), kDirectoryFlags | O_NOFOLLOW));
  if (made.get() < 0) {
    // Gone, or a link or a file in its place.
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(replacedMessage(path));
    return std::unexpected(systemError("open", path, errno));
  }
  if (::fstat(made.get(), &status) != 0) return std::unexpected(systemError("stat", path, errno));
  if (!isOursAndPrivate(status)) return std::unexpected(replacedMessage(path));
  if (auto finished = finishJustMade(made, mode, status, path); !finished) {
    // Ours: taken away again, unless it holds something (rmdir never removes that).
    ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
    return std::unexpected(finished.error());
  }
  return made;
}

// Makes `name` in `parent`, registered with `created` in the same step, and
// opens it: a name that someone turned into a link, or another directory,
// meanwhile is not taken for it.
std::expected<Descriptor, std::string> makeDirectory(const Descriptor& parent, const std::string& name,
                                                     mode_t mode, CreatedPaths* created, const std::string& path,
                                                     const FileSystemSeams& seams) {
  if (seams.beforeDirectoryMade) seams.beforeDirectoryMade();
  InterruptsHeld held;  // made and registered together
  if (::mkdirat(parent.get(), name.c_str(), kPrivateDirectoryMode) != 0) {
    const int error = errno;
    // Made meanwhile by another run of ours, or by root: it serves as well.
    // One that someone else could write into is theirs to fill, and is not.
    Descriptor existing(error == EEXIST ? ::openat(parent.get(), name.c_str(), kDirectoryFlags | O_NOFOLLOW) : -1);
    if (existing.get() < 0) return std::unexpected(systemError("mkdir", path, error));
    struct stat status{};
    if (::fstat(existing.get(), &status) != 0 || !isTrustedDirectory(status)) {
      return std::unexpected(replacedMessage(path));
    }
    return existing;
  }
  if (seams.afterDirectoryMade) seams.afterDirectoryMade();
  struct stat status{};
  auto made = openJustMade(parent, name, mode, status, path);
  if (!made) return made;
  if (created != nullptr && !created->adopt(RemovalRegistry::add(parent.get(), name, status))) {
    ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
    return std::unexpected("cannot keep track of " + path + " to remove it on failure");
  }
  return made;
}

}  // namespace

std::string systemError(std::string_view operation, std::string_view path, int error) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += std::strerror(error);
  return message;
}

std::expected<std::vector<DirectoryEntry>, std::string> listDirectory(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::unexpected(systemError("open", path, errno));
  return entriesOf(directory, path);
}

std::expected<std::vector<DirectoryEntry>, std::string> listDirectoryIn(const Descriptor& dir,
                                                                        const std::string& path) {
  // "." through the handle is the directory it holds, whatever its path names by now.
  const int fd = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = fd < 0 ? nullptr : ::fdopendir(fd);
  if (directory == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return std::unexpected(systemError("open", path, error));
  }
  return entriesOf(directory, path);
}

std::optional<std::string> resolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

std::expected<bool, std::string> somethingStandsAt(const std::string& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(std::string(std::strerror(errno)));
}

bool pathDoesNotExist(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

std::optional<std::string> whyNotReadableIn(const Descriptor& dir, const std::string& name) {
  const int at = dir.get();
  struct stat status{};
  if (::fstatat(at, name.c_str(), &status, 0) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (::faccessat(at, name.c_str(), R_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return std::nullopt;
}

std::expected<Descriptor, std::string> createDirectories(const std::string& path, mode_t mode,
                                                         CreatedPaths* created, const FileSystemSeams& seams) {
  if (path.empty()) return std::unexpected(systemError("mkdir", path, ENOENT));
  Descriptor dir = openWalkStart(path);
  if (dir.get() < 0) return std::unexpected(systemError("open", path, errno));
  for (const Element& element : elementsOf(path)) {
    // An existing directory, or a link to one, is walked into, as mkdir -p does.
    Descriptor next(::openat(dir.get(), element.name.c_str(), kDirectoryFlags));
    if (next.get() < 0 && errno != ENOENT) return std::unexpected(systemError("mkdir", element.upToHere, errno));
    if (next.get() < 0) {
      auto made = makeDirectory(dir, element.name, mode, created, element.upToHere, seams);
      if (!made) return std::unexpected(made.error());
      next = std::move(*made);
    }
    dir = std::move(next);
  }
  return dir;
}

std::expected<void, std::string> checkDirectoriesCanBeTracked(const std::string& path) {
  const std::size_t missing = missingDirectoryCount(path);
  rlimit limit{};
  if (missing == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  const rlim_t needed = missing + kOtherDescriptors;
  if (limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur) return {};
  if (limit.rlim_max == RLIM_INFINITY || needed <= limit.rlim_max) {
    limit.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return {};
  }
  return std::unexpected(path + ": its " + std::to_string(missing) +
                         " new directories need more open files than this process may have (ulimit -n " +
                         std::to_string(limit.rlim_max) + ")");
}

std::expected<Descriptor, std::string> openDirectory(const std::string& path) {
  Descriptor dir(::open(path.c_str(), kDirectoryFlags));
  if (dir.get() < 0) return std::unexpected(systemError("open", path, errno));
  return dir;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool stillNames(const std::string& path, const Descriptor& dir) {
  struct stat named{}, held{};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(dir.get(), &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

std::optional<std::string> currentPathOf(const Descriptor& dir) {
  const std::string self = "/proc/self/fd/" + std::to_string(dir.get());
  char target[PATH_MAX];
  const ssize_t length = ::readlink(self.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof target || target[0] != '/') return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace nft
