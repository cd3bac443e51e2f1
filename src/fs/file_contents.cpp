#include "fs/file_contents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "fs/disk.h"
#include "fs/mapping_guard.h"

namespace nft {

namespace {

// Below this a copy costs less than setting up a mapping.
constexpr std::size_t kMapAtLeast = 1u << 20;
constexpr std::size_t kMinimumReadCapacity = 64 * 1024;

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

std::string limitExceeded(const std::string& path, std::size_t limit) {
  return "read " + path + ": more than " + std::to_string(limit) +
         " bytes, the limit for an input that is not a regular file";
}

// Reads to the end of the file, whatever size it reports (or grows to), but
// never more than `limit` bytes.
std::expected<ByteBuffer, std::string> readToEnd(int fd, const std::string& path, std::size_t reported,
                                                 std::size_t limit) {
  // One byte beyond the reported size lets the usual case end on a short read.
  auto buffer = ByteBuffer::allocate(std::min(std::max(reported + 1, kMinimumReadCapacity), limit + 1));
  if (!buffer) return std::unexpected("read " + path + ": out of memory");
  std::size_t used = 0;
  for (;;) {
    if (used == buffer->size()) {
      if (used > limit) return std::unexpected(limitExceeded(path, limit));
      if (!buffer->grow(std::min(used * 2, limit + 1))) return std::unexpected("read " + path + ": out of memory");
    }
    const ssize_t n = ::read(fd, buffer->data() + used, buffer->size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("read", path, errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return std::unexpected(limitExceeded(path, limit));
  buffer->truncate(used);
  return std::move(*buffer);
}

// Looks before opening: opening a device can have effects of its own.
std::optional<std::string> notARegularFile(const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return systemError("open", path, errno);
  if (!S_ISREG(status.st_mode)) return "open " + path + ": not a regular file";
  return std::nullopt;
}

}  // namespace

FileContents::FileContents(FileContents&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)) {}

FileContents& FileContents::operator=(FileContents&& other) noexcept {
  if (this != &other) {
    release();
    buffer_ = std::move(other.buffer_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingLength_ = std::exchange(other.mappingLength_, 0);
  }
  return *this;
}

FileContents::~FileContents() { release(); }

std::string_view FileContents::view() const {
  if (mapping_ != nullptr) return {mapping_, mappingLength_};
  return buffer_.view();
}

bool FileContents::intact() const { return mapping_ == nullptr || !MappingGuard::isDamaged(mapping_); }

std::expected<FileContents, std::string> FileContents::map(int fd, std::size_t size) {
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (mapping == MAP_FAILED) return std::unexpected(std::string(std::strerror(errno)));
  if (!MappingGuard::watch(mapping, size)) {
    ::munmap(mapping, size);
    return std::unexpected(std::string("no room to watch another mapping"));
  }
  FileContents contents;
  contents.mapping_ = static_cast<const char*>(mapping);
  contents.mappingLength_ = size;
  return contents;
}

void FileContents::release() {
  if (mapping_ != nullptr) {
    MappingGuard::forget(mapping_);
    ::munmap(const_cast<char*>(mapping_), mappingLength_);
  }
  mapping_ = nullptr;
  mappingLength_ = 0;
  buffer_ = ByteBuffer();
}

std::expected<FileContents, std::string> readWholeFile(const std::string& path, InputKind kind,
                                                       std::size_t streamLimit) {
  if (kind == InputKind::kRegularFile) {
    if (auto refused = notARegularFile(path)) return std::unexpected(*refused);
  }
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(systemError("open", path, errno));
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(systemError("stat", path, errno));
  const bool regular = S_ISREG(status.st_mode);
  // Swapped for something else between the look and the open.
  if (kind == InputKind::kRegularFile && !regular) return std::unexpected("open " + path + ": not a regular file");
  // Reads from a pipe wait for its writer, as usual, from here on.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);

  const auto reported = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  if (regular && reported >= kMapAtLeast) {
    if (auto mapped = FileContents::map(file.get(), reported)) return mapped;
    // A file system that cannot map is read like any other.
  }
  // A regular file is read to its end even if it grew since it was looked
  // at; a stream, only up to the limit.
  const std::size_t limit = regular ? std::max(reported, streamLimit) : streamLimit;
  auto buffer = readToEnd(file.get(), path, reported, limit);
  if (!buffer) return std::unexpected(buffer.error());
  return FileContents(std::move(*buffer));
}

}  // namespace nft
