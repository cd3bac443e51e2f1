#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/block.h"
#include "blocks/block_loader.h"
#include "blocks/recovery_at_hand.h"
#include "util/failure.h"

namespace nft {

class Console;

/// A block the set names whose file is not in the directory.
struct MissingBlock {
  std::int64_t index = 0;
  std::string filename{};
  bool isEncrypted = false;
};

/// Checks `blocks` against the set, and rebuilds each that is damaged, cut
/// short or longer than it should be, and each of `missing`, into a private
/// scratch file that then stands for it in `blocks` (which stays in no
/// particular order); one line on `console` for each, and, with
/// `options.writeBack`, each is written back into the directory too.
/// `options.companion` is a further file of the directory that the set may
/// cover, whose slices count as held when it is intact; when it is there
/// but damaged, it is rebuilt too, and its bytes returned. Fails, with a cause
/// the user always sees, when the set holds too little to rebuild what is lost.
/// What the repair came to.
struct RepairOutcome {
  /// False when no block there holds a single slice the set describes: the
  /// set is of another chain that had blocks of the same names (a warning
  /// says so), and nothing was rebuilt.
  bool setUsed = true;
  /// The companion's bytes, when it was rebuilt.
  std::optional<std::string> rebuiltCompanion{};
};

std::expected<RepairOutcome, Failure> repairBlocks(const RecoveryAtHand& recovery, std::vector<Block>& blocks,
                                          const std::vector<MissingBlock>& missing, const Descriptor& dir,
                                          const std::string& dirPath, const RecoveryOptions& options,
                                          const Console& console);

}  // namespace nft
