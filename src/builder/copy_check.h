#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "builder/chain_plan.h"
#include "crypto/sha256.h"
#include "fs/descriptor.h"
#include "fs/file_system_seams.h"
#include "fs/safe_write.h"

namespace nft {

/// Proves that the pieces the writer copies out of an image are the bytes
/// its plan was made from, so that what is written with them restores:
/// their SHA-256 is the planned one, and the description the key chain
/// takes from the image is found again in exactly those pieces.
class CopyCheck {
 public:
  /// A check of the pieces of `bytes`, the final bytes of `image`. Where
  /// they are the file's own pages (which show what is written to the file
  /// meanwhile) and the key chain takes a description from them, each piece
  /// is also kept in a file of this process's own that never gets a name,
  /// made in the directory open as `dir` (`dirPath` names it in messages)
  /// with `seams`, and the description is searched for there.
  static std::expected<CopyCheck, std::string> start(const PlannedImage& image, const FinalBytes& bytes,
                                                     const Descriptor& dir, const std::string& dirPath,
                                                     const FileSystemSeams& seams);

  /// Takes in the next piece, as copied.
  std::expected<void, std::string> add(std::string_view piece);

  /// Fails with changedMessage(image) unless the pieces were the planned
  /// bytes and hold the planned description.
  std::expected<void, std::string> finish();

 private:
  CopyCheck(const PlannedImage& image, std::string_view bytes, const std::string& dirPath)
      : image_(&image), bytes_(bytes), dirPath_(dirPath) {}

  std::expected<void, std::string> checkDescriptionIn(std::string_view bytes) const;
  std::expected<void, std::string> checkDescriptionInCopy() const;

  const PlannedImage* image_;
  std::string_view bytes_;  // where no copy is kept: private bytes, the ones the pieces are copied from
  std::string dirPath_;
  bool searches_ = false;
  Sha256Stream digest_;
  std::optional<FileInProgress> copy_;
};

}  // namespace nft
