#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "fs/descriptor.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "fs/permission_limit.h"
#include "repair/recovery_set.h"

namespace nft {


/// A recovery set found in the block directory, and the files it was read
/// from, which stay mapped while it is in use.
struct RecoveryAtHand {
  std::vector<FileContents> files{};
  std::vector<SetVolume> volumes{};
  RecoverySet set{};
  /// The narrowest of the files' limits: what is rebuilt from them is no
  /// more readable than they are.
  PermissionLimit limit{};
};

/// True for the names a set's files have: "recovery.par2" and
/// "recovery.vol<anything>.par2".
bool isRecoveryFileName(std::string_view name);

/// The set whose files are among `entries` of the directory open as
/// `dir`: nothing when there are none. Each is read only when it is a
/// regular file, never through a link, and no larger than recovery data
/// for `coveredBytes` (the size of the files it may cover) can be; each
/// one passed over is named in `warnings`. A set that cannot be used is
/// nothing too, with the reason in `warnings`. `largestFile` is the size of
/// the largest file the set may cover, which bounds its slice size. An
/// error only when memory runs out.
std::expected<std::optional<RecoveryAtHand>, std::string> findRecoverySet(const Descriptor& dir,
                                                                          const std::string& dirPath,
                                                                          const std::vector<DirectoryEntry>& entries,
                                                                          std::uint64_t largestFile,
                                                                          std::uint64_t coveredBytes,
                                                                          std::vector<std::string>& warnings);

}  // namespace nft
