#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "fs/descriptor.h"
#include "fs/file_system_seams.h"
#include "fs/open_input.h"
#include "util/byte_buffer.h"

namespace nft {

/// The whole content of a file, read-only. A large regular file is mapped
/// rather than copied (its pages are already in the page cache, and fresh
/// memory to copy them into is costly); a small or special file is read into
/// a buffer. A mapped file truncated by someone else while it is in use reads
/// as zeros past the cut instead of killing the process, and `intact()`
/// turns false: readers check it once they are done with the bytes.
class FileContents {
 public:
  FileContents() = default;
  explicit FileContents(ByteBuffer buffer, bool fromRegularFile = false)
      : buffer_(std::move(buffer)), fromRegularFile_(fromRegularFile) {}
  FileContents(FileContents&& other) noexcept;
  FileContents& operator=(FileContents&& other) noexcept;
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;
  ~FileContents();

  std::string_view view() const;
  std::size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }
  /// False when the file was cut short while mapped: the bytes are not its content.
  bool intact() const;
  /// True when the bytes came from a regular file, which can be read again.
  bool fromRegularFile() const { return fromRegularFile_; }
  /// What a file made from these bytes may allow at most (see
  /// PermissionLimit); nothing limits bytes of no file.
  const PermissionLimit& permissionLimit() const { return permissionLimit_; }
  void setPermissionLimit(const PermissionLimit& limit) { permissionLimit_ = limit; }
  /// True when the bytes are the file's own pages, which show what is
  /// written to the file meanwhile; false when they are a copy.
  bool mapped() const { return mapping_ != nullptr; }
  /// True when reading the bytes now needs no disk: a copy, or a mapping
  /// whose every page is in memory at the moment of asking.
  bool inMemory() const;
  /// Asks the system to start reading `length` bytes from `offset` into
  /// memory now, without waiting for them (a mapping; a copy is there).
  void willNeed(std::size_t offset, std::size_t length) const;
  /// Puts the `out.size()` bytes from `offset` into `out` (no more than
  /// there are), and says how many it put. Where the file's descriptor was
  /// kept, they are read from it: into memory the caller keeps warm that
  /// costs less than faulting the mapping's pages in one by one; a file cut
  /// short meanwhile then gives fewer. (Through the mapping, the missing
  /// bytes read as zeros and intact() turns false.)
  std::size_t copyOut(std::size_t offset, std::span<std::uint8_t> out) const;

  /// Maps `size` bytes of the open regular file `fd`, or says why it could
  /// not; with `populate`, every page is read in at once; with
  /// `keepDescriptor`, a descriptor of its own is kept for copyOut.
  static std::expected<FileContents, std::string> map(int fd, std::size_t size, bool populate = true,
                                                      bool keepDescriptor = false);

 private:
  void release();

  ByteBuffer buffer_;
  const char* mapping_ = nullptr;
  std::size_t mappingLength_ = 0;
  Descriptor source_;  // of the mapped file, when kept
  bool fromRegularFile_ = false;
  PermissionLimit permissionLimit_;
};

/// The most read from an input that is not a regular file: more than any
/// real image, and less than this machine's memory.
inline constexpr std::size_t kStreamInputLimit = std::size_t{4} << 30;

/// The whole content of the file at `path`, through one descriptor (see
/// openInput) that is closed before returning. An input that is not a
/// regular file is read to its end but never beyond `streamLimit` bytes.
/// Fails, with a reason, when the input is of a kind not allowed, is
/// endless, or does not fit in memory. `seams` are what a test varies in
/// opening it.
std::expected<FileContents, std::string> readWholeFile(const std::string& path,
                                                       InputKind kind = InputKind::kAnyReadable,
                                                       std::size_t streamLimit = kStreamInputLimit,
                                                       const FileSystemSeams& seams = {});

/// The same for the entry `name` of the directory open as `dir`, through
/// that handle alone; `path` names it in messages, and `othersLink` is
/// as for openInputIn. With `keepDescriptor`, a mapped file keeps one of
/// its own for copyOut.
std::expected<FileContents, std::string> readWholeFileIn(const Descriptor& dir, const std::string& name,
                                                         const std::string& path,
                                                         InputKind kind = InputKind::kAnyReadable,
                                                         std::optional<uid_t> othersLink = {},
                                                         bool keepDescriptor = false);

}  // namespace nft
