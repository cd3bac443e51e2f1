#include "fs/file_contents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

ByteBuffer grownCopy(const ByteBuffer& buffer, std::size_t used) {
  ByteBuffer larger(buffer.size() * 2);
  std::memcpy(larger.data(), buffer.data(), used);
  return larger;
}

// Reads to the end of the file, whatever size it reports (or grows to).
std::expected<ByteBuffer, std::string> readToEnd(int fd, const std::string& path, std::size_t reported) {
  // One byte beyond the reported size lets the usual case end on a short read.
  ByteBuffer buffer(std::max(reported + 1, kMinimumReadCapacity));
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer = grownCopy(buffer, used);
    const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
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

std::expected<FileContents, std::string> readWholeFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(systemError("open", path, errno));
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(systemError("stat", path, errno));

  const auto reported = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  if (S_ISREG(status.st_mode) && reported >= kMapAtLeast) {
    if (auto mapped = FileContents::map(file.get(), reported)) return mapped;
    // A file system that cannot map is read like any other.
  }
  auto buffer = readToEnd(file.get(), path, reported);
  if (!buffer) return std::unexpected(buffer.error());
  return FileContents(std::move(*buffer));
}

}  // namespace nft
