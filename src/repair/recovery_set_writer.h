#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "fs/descriptor.h"
#include "fs/file_system_seams.h"
#include "fs/removal_registry.h"
#include "repair/recovery_plan.h"
#include "repair/recovery_set.h"

namespace nft {


struct RecoverySetOptions {
  RecoveryRequest request{};
  /// The text of the Creator packet: the program and its version, and
  /// nothing that changes from run to run.
  std::string creator;
  /// Every file written is registered here for removal as it is named.
  CreatedPaths* created = nullptr;
};

/// What was written.
struct WrittenRecoverySet {
  /// The index file first, then the volumes, as named in the directory.
  std::vector<std::string> names;
  std::uint64_t sliceSize = 0;
  std::size_t recoverySlices = 0;
  /// Whether each covered file, in the order given, can be rebuilt whole
  /// when the others are intact.
  std::vector<bool> rebuildsWhole;
};

/// Writes a PAR2 recovery set over the files `names` of the directory open
/// as `dir` (`dirPath` names it in messages): recovery.par2 with the index
/// packets, and volumes of recovery slices that repeat them. The files are
/// read through `dir` alone, regular files only, never through a link. The
/// recovery data is computed a stripe at a time, so memory does not grow
/// with the files; the same files give the same bytes on any machine. Each
/// file is new, private until complete, and no more readable than the
/// files covered.
std::expected<WrittenRecoverySet, std::string> writeRecoverySet(const Descriptor& dir, const std::string& dirPath,
                                                         std::span<const std::string> names,
                                                         const RecoverySetOptions& options,
                                                         const FileSystemSeams& seams = {});

}  // namespace nft
