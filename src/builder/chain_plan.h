#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "blocks/block.h"
#include "builder/builder_seams.h"
#include "crypto/md5.h"
#include "fs/file_contents.h"
#include "repair/recovery_plan.h"

namespace nft {

/// The bytes of an image as they go into the chain: the file as read, or a
/// described copy of it (the file is let go then), or the bytes that
/// another FinalBytes holds, seen where they are.
class FinalBytes {
 public:
  FinalBytes(FileContents file, std::string described)
      : file_(described.empty() ? std::move(file) : FileContents()), described_(std::move(described)) {}
  /// The bytes of `kept`, not copied; `kept` must outlive what this returns.
  static FinalBytes seeing(const FinalBytes& kept);

  std::string_view view() const;
  /// False when the file was cut short by someone else while in use.
  bool intact() const { return kept_ != nullptr ? kept_->intact() : file_.intact(); }
  /// True when the bytes are the file's own pages, which show what is
  /// written to it meanwhile; false when they are this process's own
  /// memory (a copy read in, or made in describing), which nothing else
  /// writes to.
  bool mapped() const { return kept_ != nullptr ? kept_->mapped() : described_.empty() && file_.mapped(); }

 private:
  FinalBytes() = default;

  FileContents file_;
  std::string described_;
  const FinalBytes* kept_ = nullptr;
};

/// An image as it will go into the chain, known by its digests and its
/// description; its bytes are read again when its block is written, so
/// that only one image is held in memory at a time.
struct PlannedImage {
  std::string path;
  std::string description;               // empty where none is needed
  bool described = false;                // this run gave it its description
  bool replacesCaption = false;          // describing it may put the description in place of a caption
  std::optional<FinalBytes> kept;        // an input that cannot be read twice (a pipe): its final bytes
  Md5Digest md5{};                       // of the bytes as they go into the chain
  std::string sha256;                    // the same, as sha256sum prints it
  std::string extension;                 // their type
  PermissionLimit permissionLimit;       // what its block may allow at most
};

struct ChainRequest {
  std::string original;
  std::string blockDir;
  bool describe = false;
  bool replaceCaptions = false;     // with describe: a caption in the XMP description gives way to the key
  bool newKeyDespiteDigits = false;  // with describe: 32 hex digits where the search does not read stop no new key
  std::vector<std::string> images;  // six, in chain order
  RecoveryRequest recovery{};       // the PAR2 recovery data written beside the chain
};

struct ChainPlan {
  /// The block directory: `-b` cleaned by text alone, once, so that ".."
  /// takes away the element before it (a link too), as the extractor reads
  /// a path; every step looks it up by this path, or by the handle opened
  /// from it.
  std::string blockDir;
  PlannedImage original;
  std::string originalCopyPath;  // where a described original goes, if this run described it
  std::array<PlannedImage, kBlockCount> images;
};

/// Reads every input once and checks that the chain can be built: the
/// original and images 1 to 4 carry a description, or get one (with
/// `describe`, for formats that can carry one, where their XMP can be
/// edited and holds no caption, or `replaceCaptions`); the block directory
/// holds no block files (the writer asks again, of the directory it
/// writes into); nothing would be overwritten. An image in which 32 hex
/// digits stand where the search does not read them (findUnreadDigits) is
/// given no new key unless `newKeyDespiteDigits`: they are most likely its
/// key, and a second one beside them would be a trap. Fails with
/// "PATH: reason", saying what was found and what to do. Of `seams`, only
/// afterDescriptionSearch applies here.
std::expected<ChainPlan, std::string> planChain(const ChainRequest& request, const BuilderSeams& seams = {});

/// The bytes of `image` as they go into the chain: read again (or kept),
/// or described again with the same description and checked against the
/// digest taken when it was planned. Bytes read again from the file are
/// the writer's to check, as it copies them out piece by piece.
std::expected<FinalBytes, std::string> finalBytesOf(const PlannedImage& image);

/// "PATH: changed while the chain was being built".
std::string changedMessage(const PlannedImage& image);

}  // namespace nft
