#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "repair/par2_packets.h"

namespace nft {

/// A file a recovery set covers: its name in the directory of the set,
/// and its bytes.
struct FileToCover {
  std::string name;
  std::span<const std::uint8_t> bytes;
  /// The bytes are a read-only file mapping, whose pages may be let go
  /// once read (see letGoOfMappedPages).
  bool mapped = false;
};

/// The file ID of `file`, which orders the set's files.
std::expected<par2::Id, std::string> coveredFileId(const FileToCover& file);

/// What every file of a recovery set repeats: the Main packet, a File
/// Description and the slice checksums of each file, and the Creator.
struct RecoveryIndex {
  par2::Id setId{};
  std::string packets;
};

/// The index of a set with slices of `sliceSize` bytes over `files`, which
/// are in the set's order (by file ID, see par2::fileIdPrecedes), the
/// Creator packet saying `creator`. Reads every byte of every file.
std::expected<RecoveryIndex, std::string> buildRecoveryIndex(std::span<const FileToCover> files, std::uint64_t sliceSize,
                                                             std::string_view creator);

}  // namespace nft
