#include "chain/extraction.h"

#include <algorithm>
#include <functional>
#include <sys/stat.h>

#include "chain/key_chain.h"
#include "chain/decrypt_and_digest.h"
#include "cli/console.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "fs/safe_write.h"
#include "image/description_mask.h"
#include "image/description_metadata.h"
#include "image/file_type.h"
#include "image/original_image.h"
#include "util/hex.h"

namespace nft {

namespace {

constexpr mode_t kOutputDirMode = 0755;
constexpr std::size_t kDiagnosticByteCount = 50;

std::unexpected<std::string> extractionFailed() {
  return std::unexpected(std::string(kInvalidOriginalImage));
}

// Shown when a decrypted image that should lead on has no description:
// bytes of no known type almost always mean the key was wrong.
void printDecryptionDiagnostics(const Console& console, int position, std::string_view decrypted) {
  const std::string_view type = detectFileType(decrypted);
  console.print("DEBUG: Block " + std::to_string(position) + " decrypted to file type: " +
                std::string(type) + "\n");
  if (type != ".bin") return;
  console.print("DEBUG: Decryption appears to have failed - data is not a valid image\n");
  console.print("DEBUG: First 50 bytes: " +
                toLowerHex(decrypted.substr(0, kDiagnosticByteCount)) + "\n");
}

std::size_t largestEncryptedBlock(const std::vector<Block>& blocks) {
  std::size_t largest = 0;
  for (const Block& block : blocks) {
    if (block.IsEncrypted) largest = std::max(largest, block.Data.size());
  }
  return largest;
}

// The stage's own state: the tables that carry the key from block to block.
class Extraction {
 public:
  Extraction(const std::vector<Block>& blocks, const std::string& genesisDescription,
             const std::string& outputDir, const Console& console, std::string* cause)
      : blocks_(blocks), outputDir_(outputDir), console_(console), cause_(cause) {
    descriptions_[0] = genesisDescription;
  }

  std::expected<void, std::string> run() {
    if (auto made = createDirectories(outputDir_, kOutputDirMode); !made) return failBecause(made.error());
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const int position = static_cast<int>(i);
      const auto done = blocks_[i].IsEncrypted ? restoreEncrypted(position) : copyClear(position);
      if (!done) return done;
    }
    return {};
  }

 private:
  bool isLast(int position) const { return position + 1 == static_cast<int>(blocks_.size()); }

  std::expected<void, std::string> copyClear(int position) {
    const FileContents& data = blocks_[position].Data;
    console_.print("Copied genesis block " + std::to_string(position) + "\n");
    return save("genesis_image_", position, data.view(), [&data] { return data.intact(); });
  }

  std::expected<void, std::string> restoreEncrypted(int position) {
    const auto key =
        buildProgressiveDecryptionKeyWithOriginalMD5s(originalMD5s_, descriptions_, position);
    if (!key) return failBecause("no key can be derived for block " + std::to_string(position));
    // One buffer serves every block: each image is written before the next is decrypted.
    if (decrypted_.empty()) {
      auto buffer = ByteBuffer::allocate(largestEncryptedBlock(blocks_));
      if (!buffer) return failBecause("out of memory for the decrypted image");
      decrypted_ = std::move(*buffer);
    }
    const std::string_view encrypted = blocks_[position].Data.view();
    const auto digest = decryptAndDigest(encrypted, *key, decrypted_.data());
    if (!digest) return failBecause(digest.error());
    if (!blocks_[position].Data.intact()) {
      return failBecause("block file " + blocks_[position].Filename + " was cut short while being read");
    }
    const std::string_view image = decrypted_.view().substr(0, encrypted.size());
    originalMD5s_[position] = *digest;

    if (auto learnt = learnDescription(position, image); !learnt) return learnt;
    return save("decrypted_image_", position, image);
  }

  // Every image but the last carries the description that the next key needs.
  std::expected<void, std::string> learnDescription(int position, std::string_view image) {
    if (isLast(position)) {
      console_.print("Decrypted final block " + std::to_string(position) +
                     " (no description extraction needed)\n");
      return {};
    }
    auto description = extractDescriptionFromMetadata(image);
    if (!description) {
      printDecryptionDiagnostics(console_, position, image);
      return failBecause("block " + std::to_string(position) + " decrypted to data without a description: " +
                         description.error());
    }
    console_.print("Decrypted block " + std::to_string(position) + ", found description: " +
                   maskDescription(*description) + "\n");
    descriptions_[position] = std::move(*description);
    return {};
  }

  std::expected<void, std::string> save(std::string_view namePrefix, int position, std::string_view data,
                                        const std::function<bool()>& stillValid = {}) {
    const std::string filename =
        std::string(namePrefix) + std::to_string(position) + std::string(detectFileType(data));
    const std::string outputPath = joinPath(outputDir_, filename);
    if (auto written = replaceFileContents(outputPath, data, stillValid); !written) {
      return failBecause(written.error());
    }
    console_.print("Saved: " + outputPath + "\n");
    return {};
  }

  std::unexpected<std::string> failBecause(std::string cause) {
    if (cause_ != nullptr) *cause_ = std::move(cause);
    return extractionFailed();
  }

  const std::vector<Block>& blocks_;
  const std::string& outputDir_;
  const Console& console_;
  DescriptionTable descriptions_;
  DigestTable originalMD5s_;
  ByteBuffer decrypted_;
  std::string* cause_;
};

}  // namespace

std::expected<void, std::string> extractImages(const std::vector<Block>& blocks,
                                               const std::string& genesisDescription,
                                               const std::string& outputDir,
                                               const Console& console, std::string* cause) {
  return Extraction(blocks, genesisDescription, outputDir, console, cause).run();
}

}  // namespace nft
