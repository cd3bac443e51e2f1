#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "fs/descriptor.h"
#include "fs/file_contents.h"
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

/// Makes `bytes` the whole content of the file at `path`, so that the name
/// never shows a partly written file and no byte is readable by anyone the
/// final permission bits shut out:
///  - the bytes go to an unnamed file in the target directory (O_TMPFILE),
///    created 0600, which gets its final mode and then a name only once it
///    is complete; where the file system cannot do that, to a file with a
///    random name, created 0600 with O_EXCL and removed again if the run is
///    interrupted;
///  - the final mode is 0644 less the umask, except that a regular file
///    already at `path` (looked at itself, not through a link) that belongs
///    to the running user passes on its permission bits, less setuid,
///    setgid and sticky;
///  - with kReplace, an existing regular file the user may not write to is
///    refused: replacing by rename would get round its read-only bits.
/// When `stillValid` is given, it is asked once the bytes are written, and
/// a false answer is a failure (the bytes changed underneath). On failure
/// nothing new is left behind and `path` holds what it held before.
/// With `created`, the new file is registered there for removal in the same
/// step that gives it its name, so that no interrupt falls between the two.
std::expected<void, std::string> replaceFileContents(const std::string& path, std::string_view bytes,
                                                     const std::function<bool()>& stillValid = {},
                                                     WriteMode mode = WriteMode::kReplace,
                                                     CreatedPaths* created = nullptr);

/// Permission bits of a new file, less the umask, unless told otherwise.
inline constexpr mode_t kNewFileMode = 0644;

/// Writes `bytes` as the file `name` in the directory open as `dir`, the
/// way replaceFileContents does with kReplace, through that handle alone
/// (see createFileIn). The file gets no permission bit beyond what `limit`
/// allows it, whatever stood at the name: the limit of the file its bytes
/// were made from.
std::expected<void, std::string> replaceFileIn(const Descriptor& dir, const std::string& dirPath,
                                               const std::string& name, std::string_view bytes,
                                               const std::function<bool()>& stillValid = {},
                                               const PermissionLimit& limit = {});

/// Writes `bytes` as the new file `name` in the directory open as `dir`,
/// the way replaceFileContents does with kCreateNew, through that handle
/// alone: the directory is never looked up again by `dirPath`, which only
/// names it in messages, so a directory renamed or replaced meanwhile
/// cannot redirect the file or its removal. The file gets `newFileBits`
/// less the umask, and is registered with `created` as it gets its name.
std::expected<void, std::string> createFileIn(const Descriptor& dir, const std::string& dirPath,
                                              const std::string& name, std::string_view bytes,
                                              CreatedPaths& created, mode_t newFileBits = kNewFileMode);

/// A file written a piece at a time, so that an image of any size needs no
/// more memory than a piece: it takes shape as replaceFileContents's files
/// do (unnamed, or under a random name that goes on interrupt; private
/// until complete), and complete() then gives it its name, as
/// replaceFileContents with kReplace would. Until then, or when the object
/// goes first, nothing of it stands under any name.
class FileInProgress {
 public:
  /// Starts a file in the directory `dirPath`.
  static std::expected<FileInProgress, std::string> begin(const std::string& dirPath);
  /// Starts a file in the directory open as `dir`, through that handle
  /// alone (see createFileIn); `path` names the file in messages.
  static std::expected<FileInProgress, std::string> beginIn(const Descriptor& dir, const std::string& dirPath,
                                                            const std::string& path);
  FileInProgress(FileInProgress&&) noexcept;
  FileInProgress& operator=(FileInProgress&&) noexcept;
  ~FileInProgress();

  /// Adds `bytes` at the end.
  std::expected<void, std::string> append(std::string_view bytes);
  /// What has been written, mapped for reading: valid for as long as the
  /// returned object lives, even after complete().
  std::expected<FileContents, std::string> contents() const;
  /// Puts the file in place as `name` in its directory; `stillValid`,
  /// `mode` and `created` as for replaceFileContents, `newFileBits` as for
  /// createFileIn, and `limit` as for replaceFileIn. Either way the
  /// object holds no file afterwards.
  std::expected<void, std::string> complete(const std::string& name, const std::function<bool()>& stillValid = {},
                                            WriteMode mode = WriteMode::kReplace, CreatedPaths* created = nullptr,
                                            mode_t newFileBits = kNewFileMode, const PermissionLimit& limit = {});

 private:
  struct State;
  explicit FileInProgress(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace nft
