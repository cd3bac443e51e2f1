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

constexpr mode_t kBlockDirMode = 0755;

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
    if (auto made = createDirectories(cleanPath(request_.blockDir), kBlockDirMode, &created_); !made) {
      return std::unexpected(made.error());
    }
    if (auto written = writeDescribedOriginal(); !written) return std::unexpected(written.error());
    for (std::size_t position = 0; position < kBlockCount; ++position) {
      if (auto written = writeBlock(position); !written) return std::unexpected(written.error());
    }
    const std::string manifestPath = joinPath(request_.blockDir, kManifestName);
    if (auto written = writeNew(manifestPath, manifestOf(plan_)); !written) return std::unexpected(written.error());
    created_.keepAll();
    return manifestPath;
  }

 private:
  std::expected<void, std::string> writeNew(const std::string& path, std::string_view bytes) {
    return replaceFileContents(path, bytes, {}, WriteMode::kCreateNew, &created_);
  }

  std::expected<void, std::string> writeDescribedOriginal() {
    if (plan_.originalCopyPath.empty()) return {};
    auto bytes = finalBytesOf(plan_.original);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto written = writeNew(plan_.originalCopyPath, bytes->view()); !written) return written;
    console_.printLine("Described original written to: " + plan_.originalCopyPath + " (description " +
                       maskDescription(plan_.original.description) + ")");
    return {};
  }

  std::expected<void, std::string> writeBlock(std::size_t position) {
    const PlannedImage& image = plan_.images[position];
    auto bytes = finalBytesOf(image);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string path = joinPath(request_.blockDir, blockFileName(position, image.extension));
    auto written = position == 0 ? writeNew(path, bytes->view()) : writeEncrypted(path, position, bytes->view());
    if (!written) return written;
    if (!bytes->intact()) return std::unexpected(image.path + ": cut short while being read");

    std::string line = "Block " + std::to_string(position) + ": " + image.path + " -> " + path;
    if (!image.description.empty()) {
      line += (image.described ? ", new description " : ", description ") + maskDescription(image.description);
    }
    console_.printLine(line);
    return {};
  }

  std::expected<void, std::string> writeEncrypted(const std::string& path, std::size_t position,
                                                  std::string_view plain) {
    const auto key = buildProgressiveDecryptionKeyWithOriginalMD5s(digests_, descriptions_, static_cast<int>(position));
    if (!key) return std::unexpected(key.error());
    auto stream = Rc4Stream::create(*key);
    if (!stream) return std::unexpected(stream.error());
    auto encrypted = ByteBuffer::allocate(plain.size());
    if (!encrypted) return std::unexpected(path + ": out of memory");
    if (auto applied = stream->apply(plain, encrypted->data()); !applied) return applied;
    return writeNew(path, encrypted->view());
  }

  const ChainPlan& plan_;
  const ChainRequest& request_;
  const Console& console_;
  DescriptionTable descriptions_;
  DigestTable digests_;
  CreatedPaths created_;  // removed again unless the whole chain is written
};

}  // namespace

std::expected<std::string, std::string> writeChain(const ChainPlan& plan, const ChainRequest& request,
                                                   const Console& console) {
  return Writer(plan, request, console).run();
}

}  // namespace nft
