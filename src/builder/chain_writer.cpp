#include "builder/chain_writer.h"

#include <sys/stat.h>

#include "chain/key_chain.h"
#include "chain/rc4.h"
#include "chain/restored_name.h"
#include "cli/console.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "fs/removal_registry.h"
#include "fs/safe_write.h"
#include "image/description_mask.h"
#include "util/byte_buffer.h"

namespace nft {

namespace {

// The chain is for sharing: new directories and the block files are
// readable by all the umask allows; only the key stays private.
constexpr mode_t kBlockDirMode = 0755;
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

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

class Writer {
 public:
  Writer(const ChainPlan& plan, const ChainRequest& request, const Console& console)
      : plan_(plan), request_(request), console_(console) {
    fillKeyTables(plan, descriptions_, digests_);
  }

  std::expected<std::string, std::string> run() {
    auto made = createDirectories(blockDirPath_, kBlockDirMode, &created_);
    if (!made) return std::unexpected(made.error());
    blockDir_ = std::move(*made);
    if (auto written = writeDescribedOriginal(); !written) return std::unexpected(written.error());
    for (std::size_t position = 0; position < kBlockCount; ++position) {
      if (auto written = writeBlock(position); !written) return std::unexpected(written.error());
    }
    if (auto written = writeNew(std::string(kManifestName), manifestOf(plan_)); !written) {
      return std::unexpected(written.error());
    }
    created_.keepAll();
    return joinPath(request_.blockDir, kManifestName);
  }

 private:
  // Every file goes into the block directory through the handle made when
  // it was created, never through its path again; once the path names
  // another directory, the chain would not be where the user looks for it.
  std::expected<void, std::string> writeNew(const std::string& name, std::string_view bytes) {
    if (auto written = createFileIn(blockDir_, blockDirPath_, name, bytes, created_); !written) return written;
    return checkStillNamed();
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
    if (auto written = createFileIn(*dir, where.dir, where.name, bytes->view(), created_, kPrivateFileMode); !written) {
      return written;
    }
    console_.printLine("Described original written to: " + plan_.originalCopyPath + " (description " +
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
    auto written = position == 0 ? writeNew(name, bytes->view()) : writeEncrypted(name, position, bytes->view());
    if (!written) return written;
    if (!bytes->intact()) return std::unexpected(image.path + ": cut short while being read");

    std::string line = "Block " + std::to_string(position) + ": " + image.path + " -> " + path;
    if (!image.description.empty()) {
      line += (image.described ? ", new description " : ", description ") + maskDescription(image.description);
    }
    console_.printLine(line);
    return {};
  }

  std::expected<void, std::string> writeEncrypted(const std::string& name, std::size_t position,
                                                  std::string_view plain) {
    const auto key = buildProgressiveDecryptionKeyWithOriginalMD5s(digests_, descriptions_, static_cast<int>(position));
    if (!key) return std::unexpected(key.error());
    auto stream = Rc4Stream::create(*key);
    if (!stream) return std::unexpected(stream.error());
    // Through a small buffer, so that an image of any size costs the same memory.
    if (piece_.empty()) {
      auto buffer = ByteBuffer::allocate(kPieceBytes);
      if (!buffer) return std::unexpected(joinPath(request_.blockDir, name) + ": out of memory");
      piece_ = std::move(*buffer);
    }
    auto file = FileInProgress::beginIn(blockDir_, blockDirPath_, joinPath(blockDirPath_, name));
    if (!file) return std::unexpected(file.error());
    for (std::size_t done = 0; done < plain.size(); done += kPieceBytes) {
      const std::string_view in = plain.substr(done, kPieceBytes);
      if (auto applied = stream->apply(in, piece_.data()); !applied) return applied;
      const std::string_view out(reinterpret_cast<const char*>(piece_.data()), in.size());
      if (auto appended = file->append(out); !appended) return appended;
    }
    if (auto written = file->complete(name, {}, WriteMode::kCreateNew, &created_); !written) return written;
    return checkStillNamed();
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
  const std::string blockDirPath_ = cleanPath(request_.blockDir);
  Descriptor blockDir_;
  DescriptionTable descriptions_;
  DigestTable digests_;
  CreatedPaths created_;  // removed again unless the whole chain is written
  ByteBuffer piece_;
};

}  // namespace

std::expected<std::string, std::string> writeChain(const ChainPlan& plan, const ChainRequest& request,
                                                   const Console& console) {
  return Writer(plan, request, console).run();
}

}  // namespace nft
