#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/block.h"
#include "chain/chain_manifest.h"
#include "chain/image_check.h"
#include "chain/output_directory.h"
#include "fs/file_system_seams.h"

namespace nft {

/// What the chain's manifest says of the images as they are restored: the
/// line each must match, which ones did, and, when one does not, which
/// blocks are to blame and where the image that proved damaged is kept.
class ManifestVerdict {
 public:
  /// For `blocks`, against `manifest` (null when there is none, and nothing
  /// is checked). Both must outlive this. `blocksProven`, asked only when
  /// an image does not match, says whether a recovery set proves every
  /// block the chain's own, so that no block is to blame.
  ManifestVerdict(const ChainManifest* manifest, const std::vector<Block>& blocks,
                  std::function<bool()> blocksProven = {})
      : manifest_(manifest), blocks_(blocks), blocksProven_(std::move(blocksProven)) {}

  /// The manifest's line for the image of `position`; null when it has none.
  const ManifestEntry* lineFor(int position) const;
  /// The image of `position` took its name: when listed, it proved to be
  /// the image listed, and so did every key up to it.
  void saved(int position);

  /// Why the run ends on `image`, the image of `position`, which `check`
  /// found is not the one the manifest lists: the blocks that can be at
  /// fault; an earlier run's copy under the listed name, removed once its
  /// own bytes prove wrong; and, with `keep`, where in `out` the image is
  /// kept under a name that says it is damaged (written with `seams`). It
  /// never stands under its own name, since every later key would be
  /// derived from it.
  std::string mismatch(int position, std::string_view image, const ImageCheck& check, const OutputDirectory& out,
                       bool keep, const FileSystemSeams& seams) const;

 private:
  std::string likelyDamage(int position) const;
  bool removedStaleCopy(int position, const std::string& filename, const OutputDirectory& out) const;

  const ChainManifest* manifest_;
  const std::vector<Block>& blocks_;
  std::function<bool()> blocksProven_;
  std::array<bool, kBlockCount> verified_{};  // the image matched its manifest line
};

/// The line that says the restored images are the ones `manifest` lists.
std::string manifestSummary(const ChainManifest& manifest);

}  // namespace nft
