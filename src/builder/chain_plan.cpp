#include "builder/chain_plan.h"

#include <algorithm>
#include <utility>

#include "builder/block_dir_check.h"
#include "builder/description_messages.h"
#include "builder/piece_copies.h"
#include "crypto/md5.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "fs/path.h"
#include "image/containers/file_type.h"
#include "image/description/description_metadata.h"
#include "image/description/unread_digits.h"
#include "image/xmp_edit/xmp_packet.h"

namespace nft {

namespace {

std::string failure(const std::string& path, const std::string& reason) { return path + ": " + reason; }

std::expected<FileContents, std::string> readImage(const std::string& path, InputKind kind = InputKind::kAnyReadable) {
  // The reason already names the path ("open PATH: No such file or directory").
  return readWholeFile(path, kind);
}

// What an image needs: whether it must carry a description, and as what.
struct ImageNeeds {
  std::optional<ImageRole> description;  // nothing: it needs none
  bool describe = false;
  DescribeOptions options;
  bool newKeyDespiteDigits = false;
};

// `bytes` with `description` set as their XMP description, checked to be
// what the extractor will find.
std::expected<std::string, std::string> describedWith(const std::string& path, std::string_view bytes,
                                                      const std::string& description, const ImageNeeds& needs) {
  auto described = describeImage(bytes, description, needs.options);
  if (!described) {
    return std::unexpected(describeRefusalMessage(path, bytes, *needs.description, described.error()));
  }
  const auto found = extractDescriptionFromMetadata(*described);
  if (!found || *found != description) {
    return std::unexpected(hiddenDescriptionMessage(path, *described, *needs.description));
  }
  return *std::move(described);
}

// Records what the chain needs of the final bytes. Both digests are taken
// from the same copy of each piece, so that they agree even about a file
// being written to meanwhile.
std::expected<void, std::string> recordFinal(PlannedImage& image, std::string_view bytes) {
  auto md5 = Md5Hasher::create();
  if (!md5) return std::unexpected(md5.error());
  auto buffer = ByteBuffer::allocate(std::min(bytes.size(), kPieceBytes));
  if (!buffer) return std::unexpected(std::string("out of memory"));
  Sha256Stream sha256;
  // The type too comes from the copy digested: its leading bytes lie in the first piece.
  image.extension = detectFileType({});
  bool first = true;
  const auto piece = forEachPieceCopy(bytes, *buffer, [&](std::string_view copy) -> std::expected<void, std::string> {
    if (std::exchange(first, false)) image.extension = detectFileType(copy);
    sha256.add(copy);
    return md5->update(copy);
  });
  if (!piece) return std::unexpected(piece.error());
  auto md5Sum = md5->finish();
  auto sha256Sum = sha256.finish();
  if (!md5Sum) return std::unexpected(md5Sum.error());
  if (!sha256Sum) return std::unexpected(sha256Sum.error());
  image.md5 = *md5Sum;
  image.sha256 = std::move(*sha256Sum);
  return {};
}

// Why --describe may not give the image a new key: 32 hex digits stand
// where the search does not read them, in an image it can describe (one it
// cannot is refused as such, with the same pointer).
std::optional<std::string> unreadDigitsInTheWay(const std::string& path, std::string_view bytes,
                                                const ImageNeeds& needs) {
  if (needs.newKeyDespiteDigits || !canDescribe(bytes)) return std::nullopt;
  const auto digits = findUnreadDigits(bytes);
  if (!digits) return std::nullopt;
  return unreadDigitsRefusal(path, bytes, *needs.description, *digits);
}

std::expected<PlannedImage, std::string> planImage(const std::string& path, const ImageNeeds& needs,
                                                   const BuilderSeams& seams) {
  PlannedImage image;
  image.path = path;
  auto data = readImage(path);
  if (!data) return std::unexpected(data.error());
  image.permissionLimit = data->permissionLimit();
  // Known from the descriptor that was read, not from a second look at the name.
  const bool readTwice = data->fromRegularFile();
  std::string_view bytes = data->view();
  // A mapped file shows what is written to it meanwhile, so the search may
  // read other bytes than the digests below: the writer finds the
  // description again in the very bytes it copies out of the file.
  std::string described;
  if (needs.description) {
    if (auto found = extractDescriptionFromMetadata(bytes)) {
      image.description = std::move(*found);
    } else if (!needs.describe) {
      return std::unexpected(noDescriptionMessage(path, bytes, *needs.description));
    } else {
      if (auto refusal = unreadDigitsInTheWay(path, bytes, needs)) return std::unexpected(*std::move(refusal));
      auto fresh = randomHexDescription();
      if (!fresh) return std::unexpected(failure(path, fresh.error()));
      auto withDescription = describedWith(path, bytes, *fresh, needs);
      if (!withDescription) return std::unexpected(withDescription.error());
      described = std::move(*withDescription);
      bytes = described;
      image.description = std::move(*fresh);
      image.described = true;
      image.replacesCaption = needs.options.replaceCaptions;
    }
    if (seams.afterDescriptionSearch) seams.afterDescriptionSearch(path);
  }
  if (auto recorded = recordFinal(image, bytes); !recorded) return std::unexpected(recorded.error());
  if (!data->intact()) return std::unexpected(failure(path, "cut short while being read"));
  // Kept in the buffer it was read into (or as described), never copied:
  // a piped image costs its own size once.
  if (!readTwice) image.kept.emplace(std::move(*data), std::move(described));
  return image;
}

// Said before anything is described or written; the writer asks again of
// the directory it opens, which is the one it writes into.
std::expected<void, std::string> checkBlockDirFree(const std::string& blockDir, const std::string& shown) {
  if (pathDoesNotExist(blockDir)) return {};
  const auto dir = openDirectory(blockDir);
  if (!dir) return std::unexpected(failure(shown, dir.error()));
  return checkHoldsNoBlockFiles(*dir, shown);
}

// BLOCK_DIR_original.<ext>, beside the block directory (cleaned); "." and
// ".." are named by the directory they stand for, so the file is never
// hidden. `shown` names the directory in messages.
std::expected<std::string, std::string> describedOriginalPath(const std::string& blockDir, const std::string& shown,
                                                              const std::string& extension) {
  std::string dir = blockDir;
  if (const SplitPath parts = splitPath(dir); parts.name == "." || parts.name == "..") {
    auto resolved = resolvedPath(dir);
    if (!resolved) return std::unexpected(failure(shown, "cannot be resolved"));
    dir = std::move(*resolved);
  }
  if (dir == "/") return std::unexpected(failure(shown, "the root cannot be a block directory"));
  return dir + "_original" + extension;
}

// Why the described original cannot be created at `path`: something
// stands there (a dangling link too), or the name cannot be looked at
// (too long, a file on the way), said as such rather than taken for a file.
std::optional<std::string> whyNotFree(const std::string& path) {
  const auto taken = somethingStandsAt(path);
  if (!taken) return taken.error();
  if (*taken) return "already exists; it would hold the described original";
  return std::nullopt;
}

}  // namespace

std::string changedMessage(const PlannedImage& image) {
  return failure(image.path, "changed while the chain was being built");
}

std::expected<ChainPlan, std::string> planChain(const ChainRequest& request, const BuilderSeams& seams) {
  ChainPlan plan;
  plan.blockDir = cleanPath(request.blockDir);
  const DescribeOptions options{.replaceCaptions = request.replaceCaptions};
  auto original = planImage(request.original,
                            {ImageRole::kOriginal, request.describe, options, request.newKeyDespiteDigits}, seams);
  if (!original) return std::unexpected(original.error());
  plan.original = std::move(*original);
  if (plan.original.described) {
    auto copyPath = describedOriginalPath(plan.blockDir, request.blockDir, plan.original.extension);
    if (!copyPath) return std::unexpected(copyPath.error());
    plan.originalCopyPath = std::move(*copyPath);
    if (auto taken = whyNotFree(plan.originalCopyPath)) return std::unexpected(failure(plan.originalCopyPath, *taken));
  }
  for (std::size_t position = 0; position < kBlockCount; ++position) {
    const bool needsDescription = position > 0 && position + 1 < kBlockCount;
    const ImageNeeds needs{needsDescription ? std::optional(ImageRole::kChainImage) : std::nullopt, request.describe,
                           options, request.newKeyDespiteDigits};
    auto image = planImage(request.images[position], needs, seams);
    if (!image) return std::unexpected(image.error());
    plan.images[position] = std::move(*image);
  }
  if (auto free = checkBlockDirFree(plan.blockDir, request.blockDir); !free) return std::unexpected(free.error());
  if (auto fits = checkDirectoriesCanBeTracked(plan.blockDir); !fits) {
    return std::unexpected(fits.error());
  }
  return plan;
}

std::string_view FinalBytes::view() const {
  if (kept_ != nullptr) return kept_->view();
  return described_.empty() ? file_.view() : std::string_view(described_);
}

FinalBytes FinalBytes::seeing(const FinalBytes& kept) {
  FinalBytes bytes;
  bytes.kept_ = &kept;
  return bytes;
}

std::expected<FinalBytes, std::string> finalBytesOf(const PlannedImage& image) {
  if (image.kept) return FinalBytes::seeing(*image.kept);
  // It was a regular file: a FIFO or device swapped in since is not waited on.
  auto data = readImage(image.path, InputKind::kRegularFile);
  if (!data) return std::unexpected(data.error());
  std::string described;
  if (image.described) {
    // Describing is deterministic: bytes that digest as planned are the
    // bytes whose description was checked then.
    const DescribeOptions options{.replaceCaptions = image.replacesCaption};
    auto withDescription = describeImage(data->view(), image.description, options);
    if (!withDescription) return std::unexpected(changedMessage(image));
    described = std::move(*withDescription);
  }
  FinalBytes bytes(std::move(*data), std::move(described));
  // A described copy is this process's own: checked here. The file's own
  // bytes are checked piece by piece as they are written (see writeChain).
  if (image.described) {
    const auto sha256 = sha256Hex(bytes.view());
    if (!sha256 || *sha256 != image.sha256) return std::unexpected(changedMessage(image));
  }
  return bytes;
}

}  // namespace nft
