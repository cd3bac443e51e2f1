#include "builder/chain_writer.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>

#include "builder/block_dir_check.h"
#include "builder/copy_check.h"
#include "builder/piece_copies.h"
#include "chain/key_chain.h"
#include "chain/restored_name.h"
#include "console/console.h"
#include "crypto/rc4.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "fs/removal_registry.h"
#include "fs/safe_write.h"
#include "image/description/description_mask.h"
#include "repair/recovery_set_writer.h"
#include "util/byte_buffer.h"
#include "util/terminal_safe.h"

namespace nft {

namespace {

// The chain is for sharing: new directories and the block files are
// readable by all the umask allows; only the key stays private.
constexpr mode_t kBlockDirMode = 0755;
constexpr mode_t kPrivateFileMode = 0600;

std::string blockFileName(std::size_t position, const std::string& extension) {
  if (position == 0) return "block_0_genesis" + extension;
  return "block_" + std::to_string(position) + "_encrypted.bin";
}

std::string manifestOf(const ChainPlan& plan) {
  std::string manifest;
  for (std::size_t position = 0; position < kBlockCount; ++position) {
    const PlannedImage& image = plan.images[position];
    manifest += image.sha256 + "  " + restoredImageName(static_cast<int>(position), position != 0, image.extension) + "\n";
  }
  return manifest;
}

// The tables the extractor will have built by each position.
void fillKeyTables(const ChainPlan& plan, DescriptionTable& descriptions, DigestTable& digests) {
  descriptions[0] = plan.original.description;
  for (std::size_t position = 1; position < kBlockCount; ++position) {
    digests[static_cast<int>(position)] = plan.images[position].md5;
    descriptions[static_cast<int>(position)] = plan.images[position].description;
  }
}

// What recovery data that rebuilds `whole` of the files `names` can do.
std::string reachOf(const std::vector<std::string>& names, const std::vector<bool>& whole) {
  if (std::ranges::all_of(whole, [](bool rebuilds) { return rebuilds; })) {
    return "any one block, or the manifest, lost or damaged";
  }
  std::string rebuilt;
  std::string partly;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string& list = whole[i] ? rebuilt : partly;
    list += (list.empty() ? "" : ", ") + names[i];
  }
  if (rebuilt.empty()) return "damaged parts of the blocks, but no lost block (" + partly + " are too large)";
  return "any one of " + rebuilt + " lost or damaged; only damaged parts of " + partly;
}

class Writer {
 public:
  Writer(const ChainPlan& plan, const ChainRequest& request, const Console& console, const FileSystemSeams& seams)
      : plan_(plan), request_(request), console_(console), seams_(seams) {
    fillKeyTables(plan, descriptions_, digests_);
  }

  std::expected<WrittenChain, std::string> run() {
    auto made = createDirectories(blockDirPath_, kBlockDirMode, &created_, seams_);
    if (!made) return std::unexpected(made.error());
    blockDir_ = std::move(*made);
    // The plan looked at the path; this is the directory written into.
    if (auto free = checkHoldsNoBlockFiles(blockDir_, request_.blockDir); !free) return std::unexpected(free.error());
    if (auto written = writeDescribedOriginal(); !written) return std::unexpected(written.error());
    for (std::size_t position = 0; position < kBlockCount; ++position) {
      if (auto written = writeBlock(position); !written) return std::unexpected(written.error());
    }
    if (auto written = writeNew(std::string(kManifestName), manifestOf(plan_)); !written) {
      return std::unexpected(written.error());
    }
    WrittenChain written{.manifestPath = joinPath(request_.blockDir, kManifestName), .recoveryFiles = {},
                         .recoveryReach = {}};
    if (auto recovered = writeRecovery(written); !recovered) return std::unexpected(recovered.error());
    if (auto checked = checkOriginal(); !checked) return std::unexpected(checked.error());
    created_.keepAll();
    return written;
  }

 private:
  // Every file goes into the block directory through the handle made when
  // it was created, never through its path again; once the path names
  // another directory, the chain would not be where the user looks for it.
  std::expected<void, std::string> writeNew(const std::string& name, std::string_view bytes) {
    const WriteOptions fresh{.mode = WriteMode::kCreateNew, .created = &created_};
    if (auto written = writeFileIn(blockDir_, blockDirPath_, name, bytes, fresh, seams_); !written) return written;
    return checkStillNamed();
  }

  // PAR2 recovery data over every file the chain is: a block lost or
  // damaged can be rebuilt, by the extractor or by par2.
  std::expected<void, std::string> writeRecovery(WrittenChain& written) {
    if (request_.recovery.amount == RecoveryRequest::Amount::kNone) return {};
    std::vector<std::string> names;
    for (std::size_t position = 0; position < kBlockCount; ++position) {
      names.push_back(blockFileName(position, plan_.images[position].extension));
    }
    names.emplace_back(kManifestName);
    const RecoverySetOptions options{
        .request = request_.recovery, .creator = "nft_chain_builder " NFT_VERSION, .created = &created_};
    auto set = writeRecoverySet(blockDir_, blockDirPath_, names, options, seams_);
    if (!set) return std::unexpected(set.error());
    if (auto still = checkStillNamed(); !still) return still;
    written.recoveryFiles = std::move(set->names);
    written.recoveryReach = reachOf(names, set->rebuildsWhole);
    return {};
  }

  // Readable by the user alone, whatever the original's bits: its
  // description is the key of block 1.
  std::expected<void, std::string> writeDescribedOriginal() {
    if (plan_.originalCopyPath.empty()) return {};
    auto bytes = finalBytesOf(plan_.original);
    if (!bytes) return std::unexpected(bytes.error());
    const SplitPath where = splitPath(plan_.originalCopyPath);
    const auto dir = openDirectory(where.dir);
    if (!dir) return std::unexpected(dir.error());
    const WriteOptions privately{.mode = WriteMode::kCreateNew, .newFileBits = kPrivateFileMode, .created = &created_};
    if (auto written = writeFileIn(*dir, where.dir, where.name, bytes->view(), privately, seams_); !written) {
      return written;
    }
    console_.printLine("Described original written to: " + escapeControls(plan_.originalCopyPath) + " (description " +
                       maskDescription(plan_.original.description) +
                       ", readable by you alone: it is the chain's first key)");
    return {};
  }

  std::expected<void, std::string> writeBlock(std::size_t position) {
    const PlannedImage& image = plan_.images[position];
    auto bytes = finalBytesOf(image);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string name = blockFileName(position, image.extension);
    const std::string path = joinPath(request_.blockDir, name);
    if (auto written = writeImageBlock(name, position, image, *bytes); !written) return written;

    std::string line =
        "Block " + std::to_string(position) + ": " + escapeControls(image.path) + " -> " + escapeControls(path);
    if (!image.description.empty()) {
      line += (image.described ? ", new description " : ", description ") + maskDescription(image.description);
    }
    console_.printLine(line);
    return {};
  }

  // The restore reads the original the user named, and its description is
  // the key of block 1: once the chain is written, the file must still be
  // the one planned, proved the way each block's bytes are.
  std::expected<void, std::string> checkOriginal() {
    const PlannedImage& original = plan_.original;
    // A described original was written from memory and checked then; a pipe cannot be read again.
    if (original.described || original.kept) return {};
    auto bytes = finalBytesOf(original);
    if (!bytes) return std::unexpected(bytes.error());
    return copyChecked(original, *bytes, [](std::string_view) -> std::expected<void, std::string> { return {}; });
  }

  // The key of `position`'s block, or nothing for block 0, which is in the clear.
  std::expected<std::optional<Rc4Stream>, std::string> cipherFor(std::size_t position) const {
    if (position == 0) return std::nullopt;
    const auto key = buildProgressiveDecryptionKeyWithOriginalMD5s(digests_, descriptions_, static_cast<int>(position));
    if (!key) return std::unexpected(key.error());
    auto stream = Rc4Stream::create(*key);
    if (!stream) return std::unexpected(stream.error());
    return std::optional<Rc4Stream>(std::move(*stream));
  }

  // Each image goes into its block through a small buffer, so that an
  // image of any size costs the same memory. Every piece is copied out of
  // the image before it is checked, encrypted and written, and the block
  // gets its name only once those bytes prove to be the ones planned: an
  // image written to in place meanwhile fails the run rather than making a
  // block that does not restore.
  std::expected<void, std::string> writeImageBlock(const std::string& name, std::size_t position,
                                                   const PlannedImage& image, const FinalBytes& bytes) {
    auto cipher = cipherFor(position);
    if (!cipher) return std::unexpected(cipher.error());
    auto file = FileInProgress::begin(blockDir_, blockDirPath_, joinPath(blockDirPath_, name), seams_);
    if (!file) return std::unexpected(file.error());
    const auto copied = copyChecked(image, bytes, [&](std::string_view piece) -> std::expected<void, std::string> {
      // In place: the check has taken the piece in as it was copied.
      if (*cipher) {
        if (auto applied = (*cipher)->apply(piece, piece_.data()); !applied) return applied;
      }
      return file->append(piece);
    });
    if (!copied) return copied;
    // No more readable than the image it is made from.
    const WriteOptions block{.mode = WriteMode::kCreateNew, .limit = image.permissionLimit, .created = &created_};
    if (auto aimed = file->aimAt(name, block); !aimed) return aimed;
    if (auto written = file->complete(); !written) return written;
    return checkStillNamed();
  }

  // Copies `bytes`, the final bytes of `image`, out a piece at a time and
  // hands each copy to `use` once a CopyCheck has taken it in; fails
  // unless the copies prove to be the bytes planned.
  template <typename UsePiece>
  std::expected<void, std::string> copyChecked(const PlannedImage& image, const FinalBytes& bytes, UsePiece use) {
    if (piece_.empty()) {
      auto buffer = ByteBuffer::allocate(kPieceBytes);
      if (!buffer) return std::unexpected(image.path + ": out of memory");
      piece_ = std::move(*buffer);
    }
    auto check = CopyCheck::start(image, bytes, blockDir_, blockDirPath_, seams_);
    if (!check) return std::unexpected(check.error());
    const auto copied = forEachPieceCopy(bytes.view(), piece_, [&](std::string_view piece) {
      auto added = check->add(piece);
      return added ? use(piece) : added;
    });
    if (!copied) return copied;
    if (auto checked = check->finish(); !checked) return checked;
    if (!bytes.intact()) return std::unexpected(image.path + ": cut short while being read");
    return {};
  }

  std::expected<void, std::string> checkStillNamed() const {
    if (!stillNames(blockDirPath_, blockDir_)) {
      return std::unexpected(request_.blockDir + ": moved or replaced while the chain was being written");
    }
    return {};
  }

  const ChainPlan& plan_;
  const ChainRequest& request_;
  const Console& console_;
  const FileSystemSeams& seams_;
  const std::string& blockDirPath_ = plan_.blockDir;
  Descriptor blockDir_;
  DescriptionTable descriptions_;
  DigestTable digests_;
  CreatedPaths created_;  // removed again unless the whole chain is written
  ByteBuffer piece_;
};

}  // namespace

std::expected<WrittenChain, std::string> writeChain(const ChainPlan& plan, const ChainRequest& request,
                                                   const Console& console, const FileSystemSeams& seams) {
  return Writer(plan, request, console, seams).run();
}

}  // namespace nft
