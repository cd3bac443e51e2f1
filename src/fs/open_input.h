#pragma once

#include <expected>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "fs/descriptor.h"
#include "fs/file_system_seams.h"
#include "fs/permission_limit.h"

namespace nft {

/// What may stand at a path that is read.
enum class InputKind {
  /// Only a regular file (or a link to one); anything else fails at once,
  /// without being opened for reading, so a FIFO or device never blocks
  /// or streams forever.
  kRegularFile,
  /// Also a pipe, a FIFO or a device, read to its end. A FIFO that nobody
  /// writes to reads as empty.
  kAnyReadable,
};

/// What a symbolic link at the path itself (its last element) does.
enum class LinkAtName {
  kFollow,
  /// Refused as "a symbolic link", in the same lookup that finds the file,
  /// so a link swapped in after an earlier look at the name is never followed.
  kRefuse,
};

/// An input open for reading, and what fstat said of that descriptor.
struct OpenInput {
  Descriptor fd;
  struct stat status;
  /// What a file made from this input may allow at most.
  PermissionLimit limit;
};

/// Opens the file at `path` for reading with one lookup of its name: the
/// name is resolved once (O_PATH, which opens nothing), the descriptor is
/// looked at with fstat, and only what `kind` allows is then opened for
/// reading, through that descriptor (/proc/self/fd), so a name swapped
/// meanwhile changes nothing. Never makes the file a controlling terminal,
/// never waits for a FIFO's writer, and hands back a blocking descriptor.
/// Without /proc the name is opened once more, non-blocking, and refused
/// unless it still names the file looked at. `seams` are what a test
/// varies in that.
std::expected<OpenInput, std::string> openInput(const std::string& path, InputKind kind,
                                                LinkAtName link = LinkAtName::kFollow,
                                                const FileSystemSeams& seams = {});

/// The same for the entry `name` of the directory open as `dir`, looked up
/// through that handle alone; `path` names it in messages.
/// `othersLink` is the owner of a link on the way to `dir` that someone
/// else made (see walkToDirectory), which limits what is made from it.
std::expected<OpenInput, std::string> openInputIn(const Descriptor& dir, const std::string& name,
                                                  const std::string& path, InputKind kind,
                                                  LinkAtName link = LinkAtName::kFollow,
                                                  std::optional<uid_t> othersLink = {});

}  // namespace nft
