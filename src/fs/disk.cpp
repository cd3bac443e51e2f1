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

bool isDirectory(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string parentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;   // trailing separators
  while (end > 0 && path[end - 1] != '/') --end;   // the last element
  while (end > 1 && path[end - 1] == '/') --end;   // separators before it
  return path.substr(0, end);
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

bool entryExists(const std::string& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

std::optional<std::string> whyNotReadable(const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return std::nullopt;
}

std::expected<void, std::string> createDirectories(const std::string& path, mode_t mode,
                                                   CreatedPaths* created) {
  if (path.empty()) return std::unexpected(systemError("mkdir", path, ENOENT));
  struct stat status{};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return std::unexpected(systemError("mkdir", path, ENOTDIR));
  }
  const std::string parent = parentOf(path);
  if (!parent.empty() && parent != path) {
    if (auto made = createDirectories(parent, mode, created); !made) return made;
  }
  InterruptsHeld held;  // made and registered together
  if (::mkdir(path.c_str(), mode) == 0) {
    if (created != nullptr && !created->adopt(RemovalRegistry::add(path, true))) {
      ::rmdir(path.c_str());
      return std::unexpected("cannot keep track of " + path + " to remove it on failure");
    }
  } else {
    const int error = errno;
    if (!(error == EEXIST && isDirectory(path))) {
      return std::unexpected(systemError("mkdir", path, error));
    }
  }
  return {};
}

}  // namespace nft
