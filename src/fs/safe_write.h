#pragma once

#include <expected>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "fs/descriptor.h"
#include "fs/file_contents.h"
#include "fs/file_system_seams.h"
#include "fs/permission_limit.h"
#include "fs/removal_registry.h"

namespace nft {

/// How a file is put in place once all of its bytes are written.
enum class WriteMode {
  /// Replaces whatever stands at the name (a file, or a link, which is
  /// replaced itself and never followed).
  kReplace,
  /// The name must be free; a file that appears there meanwhile is not touched.
  kCreateNew,
};

/// Permission bits of a new file, less the umask, unless told otherwise.
inline constexpr mode_t kNewFileMode = 0644;

/// How a finished file takes its name.
struct WriteOptions {
  WriteMode mode = WriteMode::kReplace;
  /// The bits of a new file, less the umask. With kReplace, a regular file
  /// already at the name (looked at itself, not through a link) that
  /// belongs to the running user passes on its own bits instead, less
  /// setuid, setgid and sticky; one the user may not write to is refused,
  /// since replacing it by rename would get round its read-only bits.
  mode_t newFileBits = kNewFileMode;
  /// No bit beyond what this allows, whatever stood at the name: the limit
  /// of the file the bytes were made from.
  PermissionLimit limit{};
  /// When given, the file is registered here for removal in the same step
  /// that gives it its name, so that no interrupt falls between the two.
  CreatedPaths* created = nullptr;
};

/// A file written through the handle of its directory, so that no name
/// ever shows it partly written and no byte is readable by anyone its final
/// bits shut out: it is an unnamed file (O_TMPFILE), created 0600, that
/// gets its final bits and then its name only once it is complete; where
/// the file system cannot do that, a file with a random name, created 0600
/// with O_EXCL and removed again if the run is interrupted. The directory
/// is never looked up again by its path, which only names it in messages,
/// so a directory renamed or replaced meanwhile cannot redirect the file or
/// its removal. Until complete(), or when the object goes first, nothing
/// of it stands under any name.
class FileInProgress {
 public:
  /// Starts a file in the directory open as `dir`, to be named later
  /// (aimAt); `shownPath` names it in messages until then. `seams` are
  /// what a test varies in making it.
  static std::expected<FileInProgress, std::string> begin(const Descriptor& dir, const std::string& dirPath,
                                                          const std::string& shownPath,
                                                          const FileSystemSeams& seams = {});
  /// Starts the file that is to be `name` in the directory open as `dir`:
  /// where it may not go there, fails before anything is made.
  static std::expected<FileInProgress, std::string> beginAt(const Descriptor& dir, const std::string& dirPath,
                                                            const std::string& name, const WriteOptions& options,
                                                            const FileSystemSeams& seams = {});
  FileInProgress(FileInProgress&&) noexcept;
  FileInProgress& operator=(FileInProgress&&) noexcept;
  ~FileInProgress();

  /// Adds `bytes` at the end.
  std::expected<void, std::string> append(std::string_view bytes);
  /// Has append() send what it adds past the system's page cache, straight
  /// to a local disk, where the file system allows it and the bytes are in
  /// whole aligned blocks; the rest goes the ordinary way, as do reads and
  /// writeAt(). Whether it will.
  bool bypassCache();
  /// Puts `bytes` at `offset`, for a file whose parts are finished out of
  /// order (a header that sums up what follows it). Bytes between the end
  /// so far and `offset` read as zeros until written; the file is as long
  /// as the furthest byte put, and append() goes on from there.
  std::expected<void, std::string> writeAt(std::size_t offset, std::string_view bytes);
  /// What has been written, mapped for reading: valid for as long as the
  /// returned object lives, even after complete().
  std::expected<FileContents, std::string> contents() const;
  /// Reads the first `out.size()` bytes written back into `out`.
  std::expected<void, std::string> readBack(std::span<std::uint8_t> out) const;

  /// Settles the name `name` of a file begun without one, and gives the
  /// file its final bits while it still has no name anyone could open it
  /// by; fails, and drops the file, where it may not go there.
  std::expected<void, std::string> aimAt(const std::string& name, const WriteOptions& options);
  /// Gives a file whose name is settled its final bits now, while it still
  /// has no name anyone could open it by (aimAt does this itself); fails,
  /// and drops the file, where they cannot be given.
  std::expected<void, std::string> giveFinalBits();
  /// Gives the file its final bits, if not yet given, and then its name. A file that is not
  /// as long as what was appended (cut short or added to through /proc
  /// meanwhile) is not what its writer made, and fails. Either way the
  /// object holds no file afterwards.
  std::expected<void, std::string> complete();

 private:
  void endPastCache() const;

  struct State;
  explicit FileInProgress(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Writes `bytes` as the whole file `name` in the directory open as `dir`:
/// beginAt, append and complete in one. On failure nothing new is left
/// behind and `name` holds what it held before.
std::expected<void, std::string> writeFileIn(const Descriptor& dir, const std::string& dirPath,
                                             const std::string& name, std::string_view bytes,
                                             const WriteOptions& options = {}, const FileSystemSeams& seams = {});

}  // namespace nft
