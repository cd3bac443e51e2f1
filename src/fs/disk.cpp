#include "fs/disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/removal_registry.h"

namespace nft {

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Makes `name` in `parent`, registered with `created` in the same step, and
// opens it: a name that someone turned into a link meanwhile is not followed.
std::expected<Descriptor, std::string> makeDirectory(const Descriptor& parent, const std::string& name,
                                                     mode_t mode, CreatedPaths* created, const std::string& path) {
  InterruptsHeld held;  // made and registered together
  if (::mkdirat(parent.get(), name.c_str(), mode) != 0) {
    const int error = errno;
    // Made by someone else meanwhile: it serves as well.
    Descriptor existing(error == EEXIST ? ::openat(parent.get(), name.c_str(), kDirectoryFlags) : -1);
    if (existing.get() < 0) return std::unexpected(systemError("mkdir", path, error));
    return existing;
  }
  Descriptor made(::openat(parent.get(), name.c_str(), kDirectoryFlags | O_NOFOLLOW));
  struct stat status{};
  if (made.get() < 0 || ::fstat(made.get(), &status) != 0) return std::unexpected(systemError("open", path, errno));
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

bool pathDoesNotExist(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

std::expected<Descriptor, std::string> createDirectories(const std::string& path, mode_t mode,
                                                         CreatedPaths* created) {
  if (path.empty()) return std::unexpected(systemError("mkdir", path, ENOENT));
  Descriptor dir(::open(path.front() == '/' ? "/" : ".", kDirectoryFlags));
  if (dir.get() < 0) return std::unexpected(systemError("open", path, errno));
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    const std::string upToHere = path.substr(0, end);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    // An existing directory, or a link to one, is walked into, as mkdir -p does.
    Descriptor next(::openat(dir.get(), name.c_str(), kDirectoryFlags));
    if (next.get() < 0 && errno != ENOENT) return std::unexpected(systemError("mkdir", upToHere, errno));
    if (next.get() < 0) {
      auto made = makeDirectory(dir, name, mode, created, upToHere);
      if (!made) return std::unexpected(made.error());
      next = std::move(*made);
    }
    dir = std::move(next);
  }
  return dir;
}

std::expected<Descriptor, std::string> openDirectory(const std::string& path) {
  Descriptor dir(::open(path.c_str(), kDirectoryFlags));
  if (dir.get() < 0) return std::unexpected(systemError("open", path, errno));
  return dir;
}

bool stillNames(const std::string& path, const Descriptor& dir) {
  struct stat named{}, held{};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(dir.get(), &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

}  // namespace nft
