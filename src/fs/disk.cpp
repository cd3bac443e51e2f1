#include "fs/disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nft {

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr std::size_t kMinimumReadCapacity = 64 * 1024;

ByteBuffer grownCopy(const ByteBuffer& buffer, std::size_t used) {
  ByteBuffer larger(buffer.size() * 2);
  std::memcpy(larger.data(), buffer.data(), used);
  return larger;
}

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

std::expected<ByteBuffer, std::string> readWholeFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(systemError("open", path, errno));
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(systemError("stat", path, errno));

  // One byte beyond the reported size lets the usual case end on a short
  // read; a file that grows meanwhile (or reports no size) is still read whole.
  const auto reported = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  ByteBuffer buffer(std::max(reported + 1, kMinimumReadCapacity));
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer = grownCopy(buffer, used);
    const ssize_t n = ::read(file.get(), buffer.data() + used, buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("read", path, errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  buffer.truncate(used);
  return buffer;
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

std::expected<void, std::string> createDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return std::unexpected(systemError("mkdir", path, ENOENT));
  struct stat status{};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return std::unexpected(systemError("mkdir", path, ENOTDIR));
  }
  const std::string parent = parentOf(path);
  if (!parent.empty() && parent != path) {
    if (auto made = createDirectories(parent, mode); !made) return made;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int error = errno;
    if (!(error == EEXIST && isDirectory(path))) {
      return std::unexpected(systemError("mkdir", path, error));
    }
  }
  return {};
}

}  // namespace nft
