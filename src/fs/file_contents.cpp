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

}  // namespace

FileContents::FileContents(FileContents&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)),
      source_(std::move(other.source_)),
      fromRegularFile_(std::exchange(other.fromRegularFile_, false)),
      permissionLimit_(std::exchange(other.permissionLimit_, PermissionLimit())) {}

FileContents& FileContents::operator=(FileContents&& other) noexcept {
  if (this != &other) {
    release();
    buffer_ = std::move(other.buffer_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingLength_ = std::exchange(other.mappingLength_, 0);
    source_ = std::move(other.source_);
    fromRegularFile_ = std::exchange(other.fromRegularFile_, false);
    permissionLimit_ = std::exchange(other.permissionLimit_, PermissionLimit());
  }
  return *this;
}

FileContents::~FileContents() { release(); }

std::string_view FileContents::view() const {
  if (mapping_ != nullptr) return {mapping_, mappingLength_};
  return buffer_.view();
}

bool FileContents::intact() const { return mapping_ == nullptr || !MappingGuard::isDamaged(mapping_); }

bool FileContents::inMemory() const {
  if (mapping_ == nullptr) return true;
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Asked a window at a time, so that a file of any size needs the same few pages to ask about.
  constexpr std::size_t kWindowPages = 4096;
  unsigned char resident[kWindowPages];
  for (std::size_t offset = 0; offset < mappingLength_; offset += kWindowPages * pageSize) {
    const std::size_t length = std::min(kWindowPages * pageSize, mappingLength_ - offset);
    if (::mincore(const_cast<char*>(mapping_) + offset, length, resident) != 0) return false;
    const std::size_t pages = (length + pageSize - 1) / pageSize;
    if (!std::all_of(resident, resident + pages, [](unsigned char page) { return (page & 1) != 0; })) return false;
  }
  return true;
}

void FileContents::willNeed(std::size_t offset, std::size_t length) const {
  if (mapping_ == nullptr || offset >= mappingLength_) return;
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t start = offset / pageSize * pageSize;  // the mapping itself starts on a page
  const std::size_t end = offset + std::min(length, mappingLength_ - offset);
  // The system reads no more than its read-ahead window for one request,
  // which is this by default on many disks, and would leave the rest unread.
  constexpr std::size_t kStep = std::size_t{128} << 10;
  for (std::size_t from = start; from < end; from += kStep) {
    ::madvise(const_cast<char*>(mapping_) + from, std::min(kStep, end - from), MADV_WILLNEED);
  }
}

std::size_t FileContents::copyOut(std::size_t offset, std::span<std::uint8_t> out) const {
  const std::string_view bytes = view();
  if (offset >= bytes.size()) return 0;
  out = out.first(std::min(out.size(), bytes.size() - offset));
  if (source_.get() < 0) {
    std::copy_n(bytes.data() + offset, out.size(), out.data());
    return out.size();
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(source_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::expected<FileContents, std::string> FileContents::map(int fd, std::size_t size, bool populate,
                                                           bool keepDescriptor) {
  if (size == 0) return FileContents(ByteBuffer(), true);  // nothing to map
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
  if (mapping == MAP_FAILED) return std::unexpected(std::string(std::strerror(errno)));
  if (!MappingGuard::watch(mapping, size)) {
    ::munmap(mapping, size);
    return std::unexpected(std::string("no room to watch another mapping"));
  }
  FileContents contents;
  contents.mapping_ = static_cast<const char*>(mapping);
  contents.mappingLength_ = size;
  contents.fromRegularFile_ = true;
  // Without a descriptor of its own, copyOut reads the mapping instead.
  if (keepDescriptor) contents.source_.adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  return contents;
}

void FileContents::release() {
  if (mapping_ != nullptr) {
    MappingGuard::forget(mapping_);
    ::munmap(const_cast<char*>(mapping_), mappingLength_);
  }
  mapping_ = nullptr;
  mappingLength_ = 0;
  source_.reset();
  fromRegularFile_ = false;
  permissionLimit_ = PermissionLimit();
  buffer_ = ByteBuffer();
}

namespace {

// The whole content of `input`, which `path` names in messages.
std::expected<FileContents, std::string> readOpenInput(const OpenInput& input, const std::string& path,
                                                       std::size_t streamLimit, bool keepDescriptor) {
  const bool regular = S_ISREG(input.status.st_mode);
  const auto reported = static_cast<std::size_t>(std::max<off_t>(input.status.st_size, 0));
  if (regular && reported >= kMapAtLeast) {
    if (auto mapped = FileContents::map(input.fd.get(), reported, /*populate=*/false, keepDescriptor)) return mapped;
    // A file system that cannot map is read like any other.
  }
  // A regular file never makes its reader wait, but a few that call
  // themselves regular do (/proc/kmsg): such a read fails instead of hanging.
  if (regular) ::fcntl(input.fd.get(), F_SETFL, ::fcntl(input.fd.get(), F_GETFL) | O_NONBLOCK);
  // A regular file is read to its end even if it grew since it was looked
  // at; a stream, only up to the limit.
  const std::size_t limit = regular ? std::max(reported, streamLimit) : streamLimit;
  auto buffer = readToEnd(input.fd.get(), path, reported, limit);
  if (!buffer) return std::unexpected(buffer.error());
  return FileContents(std::move(*buffer), regular);
}

std::expected<FileContents, std::string> readAndLimit(const std::expected<OpenInput, std::string>& input,
                                                      const std::string& path, std::size_t streamLimit,
                                                      bool keepDescriptor = false) {
  if (!input) return std::unexpected(input.error());
  auto contents = readOpenInput(*input, path, streamLimit, keepDescriptor);
  if (contents) contents->setPermissionLimit(input->limit);
  return contents;
}

}  // namespace

std::expected<FileContents, std::string> readWholeFile(const std::string& path, InputKind kind,
                                                       std::size_t streamLimit, const FileSystemSeams& seams) {
  return readAndLimit(openInput(path, kind, LinkAtName::kFollow, seams), path, streamLimit);
}

std::expected<FileContents, std::string> readWholeFileIn(const Descriptor& dir, const std::string& name,
                                                         const std::string& path, InputKind kind,
                                                         std::optional<uid_t> othersLink, bool keepDescriptor) {
  return readAndLimit(openInputIn(dir, name, path, kind, LinkAtName::kFollow, othersLink), path, kStreamInputLimit,
                      keepDescriptor);
}

}  // namespace nft
