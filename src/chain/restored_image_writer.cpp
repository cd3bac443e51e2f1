#include "chain/restored_image_writer.h"

#include <algorithm>
#include <new>

#include "crypto/decrypt_and_digest.h"
#include "fs/path.h"
#include "util/pieces.h"

namespace nft {

namespace {

static_assert(kPieceBytes % DecryptingDigest::kPieceAlignment == 0);

// Pieces the worker may have in hand while the next is filled.
constexpr std::size_t kRingPieces = 4;

// A large image goes to the disk past the page cache: it is written once
// and only its start and its description are read back, and fresh pages
// to copy it into cost more than the disk's own time (a run of six 64 MiB
// images took 10% less). A small one goes through the cache, where the
// run does not wait at its end for the disk to take its last pieces (six
// 8 MiB images took 15% more past it).
constexpr std::size_t kPastCacheAtLeast = std::size_t{32} << 20;

constexpr std::string_view kOutOfMemory = "out of memory for the decrypted image";

}  // namespace

RestoredImageWriter::RestoredImageWriter(const Descriptor& dir, const std::string& dirPath,
                                         const std::string& shownDir, std::size_t largest, bool inMemory,
                                         bool oneThread, const FileSystemSeams& seams)
    : dir_(dir), dirPath_(dirPath), shownDir_(shownDir), largest_(largest), inMemoryOnly_(inMemory),
      oneThread_(oneThread), seams_(seams) {}

RestoredImageWriter::~RestoredImageWriter() = default;

std::expected<void, Failure> RestoredImageWriter::begin(Taken taken, std::size_t sizeHint) {
  // The worker is done with the last image's pieces and file before they go.
  if (worker_) worker_->waitUntilAtMost(0);
  forgetImage();
  taken_ = taken;
  // The pieces and the file come before the worker's thread, whose stack
  // would otherwise take the room the pieces need under an address-space
  // limit.
  inMemory_ = inMemoryOnly_ || !startFile();
  if (inMemory_) {
    if (auto reserved = reserveWhole(); !reserved) return reserved;
  }
  if (!worker_) worker_.emplace(oneThread_);
  // Only beside a thread of its own: a write past the cache waits for the
  // disk, which the decrypting should not.
  if (!inMemory_ && sizeHint >= kPastCacheAtLeast && worker_->threaded()) file_->bypassCache();
  worker_->startImage(inMemory_ ? nullptr : &*file_, taken);
  return {};
}

void RestoredImageWriter::drop() {
  if (worker_) worker_->abandonImage();
  forgetImage();
  whole_ = ByteBuffer{};
  taken_ = Taken{};
  inMemory_ = false;
}

// What is left of the image before, once the worker is done with it.
void RestoredImageWriter::forgetImage() {
  file_.reset();
  written_.reset();
  done_ = PieceWorker::Image{};
  size_ = 0;
  count_ = 0;
}

// A new unnamed file, through the handle of the directory made or found: a
// name swapped meanwhile cannot redirect the image.
bool RestoredImageWriter::startFile() {
  if (pieces_.empty()) {
    auto buffer = ByteBuffer::allocate(kRingPieces * kPieceBytes);
    if (!buffer) return false;
    pieces_ = std::move(*buffer);
  }
  auto file = FileInProgress::begin(dir_, dirPath_, dirPath_, seams_);
  if (!file) return false;
  file_.emplace(std::move(*file));
  return true;
}

// One buffer serves every image: each is written before the next is made.
std::expected<void, Failure> RestoredImageWriter::reserveWhole() {
  if (!whole_.empty()) return {};
  auto buffer = ByteBuffer::allocate(largest_);
  if (!buffer) return imageFailure(std::string(kOutOfMemory));
  whole_ = std::move(*buffer);
  return {};
}

// Goes on in memory from where the file got to, once the worker has done
// with every piece: what it wrote is read back from the file, and the
// pieces it could not write follow from the ring, where each stays until
// the slot is filled again. A piece is filled only after the worker says
// nothing failed, so every piece it did not write is still there.
std::expected<void, Failure> RestoredImageWriter::moveIntoMemory() {
  worker_->waitUntilAtMost(0);
  if (auto reserved = reserveWhole(); !reserved) return reserved;
  const std::size_t written = worker_->bytesWritten();
  if (auto read = file_->readBack({whole_.data(), written}); !read) return imageFailure(read.error());
  for (std::size_t piece = worker_->piecesWritten(); piece < count_; ++piece) {
    const std::size_t offset = piece * kPieceBytes;
    const std::size_t length = std::min(kPieceBytes, size_ - offset);
    std::copy_n(pieces_.data() + (piece % kRingPieces) * kPieceBytes, length, whole_.data() + offset);
  }
  file_.reset();
  written_.reset();
  inMemory_ = true;
  return {};
}

std::uint8_t* RestoredImageWriter::nextPiece() {
  if (inMemory_) return whole_.data() + size_;
  // The slot's last piece, a ring ago, must be done with before it is reused.
  worker_->waitUntilAtMost(kRingPieces - 1);
  return pieces_.data() + (count_ % kRingPieces) * kPieceBytes;
}

std::expected<void, Failure> RestoredImageWriter::append(std::size_t length, const Fill& fill) {
  if (!inMemory_ && worker_->writeFailed()) {
    if (auto moved = moveIntoMemory(); !moved) return moved;
  }
  std::uint8_t* piece = nextPiece();
  // Asked again once the slot is free: a piece written since may have failed.
  if (!inMemory_ && worker_->writeFailed()) {
    if (auto moved = moveIntoMemory(); !moved) return moved;
    piece = nextPiece();
  }
  fill(piece, length);
  worker_->add(std::string_view(reinterpret_cast<const char*>(piece), length));
  ++count_;
  size_ += length;
  return {};
}

std::expected<std::string_view, Failure> RestoredImageWriter::image() {
  worker_->waitUntilAtMost(0);
  if (!inMemory_ && worker_->writeFailed()) {
    if (auto moved = moveIntoMemory(); !moved) return std::unexpected(moved.error());
  }
  if (!inMemory_ && !written_) {
    auto mapped = file_->contents();
    if (mapped) {
      written_.emplace(std::move(*mapped));
    } else if (auto moved = moveIntoMemory(); !moved) {
      return std::unexpected(moved.error());
    }
  }
  done_ = worker_->finishImage();
  if (inMemory_) return whole_.view().substr(0, size_);
  return written_->view();
}

std::expected<RestoredImageWriter::Commit, Failure> RestoredImageWriter::commit(const std::string& name,
                                                                                const PermissionLimit& limit,
                                                                                ImageCheck& check) {
  const WriteOptions options{.limit = limit};
  return inMemory_ ? commitWhole(name, options, check) : commitFile(name, options, check);
}

// The file written a piece at a time takes the name, once it proves to be
// the image: the check waits for the digest taken as it was written.
std::expected<RestoredImageWriter::Commit, Failure> RestoredImageWriter::commitFile(const std::string& name,
                                                                                    const WriteOptions& options,
                                                                                    ImageCheck& check) {
  FileInProgress file = std::move(*file_);
  file_.reset();
  if (auto aimed = file.aimAt(name, options); !aimed) return imageFailure(aimed.error());
  const auto matched = check.matches();
  if (!matched) return imageFailure(matched.error());
  // Our own file cut short underneath reads as zeros past the cut: not the image.
  if (written_ && !written_->intact()) {
    return imageFailure("the content of " + joinPath(shownDir_, name) + " changed while it was written");
  }
  if (!*matched) return Commit::kNotTheListedImage;
  if (auto done = file.complete(); !done) return imageFailure(done.error());
  return Commit::kNamed;
}

// The image made whole in memory is written now, and the check runs
// beside the writing.
std::expected<RestoredImageWriter::Commit, Failure> RestoredImageWriter::commitWhole(const std::string& name,
                                                                                     const WriteOptions& options,
                                                                                     ImageCheck& check) {
  auto file = FileInProgress::beginAt(dir_, dirPath_, name, options, seams_);
  if (!file) return imageFailure(file.error());
  if (auto appended = file->append(whole_.view().substr(0, size_)); !appended) return imageFailure(appended.error());
  // In the order of a file written a piece at a time: its bits, then the check.
  if (auto given = file->giveFinalBits(); !given) return imageFailure(given.error());
  const auto matched = check.matches();
  if (!matched) return imageFailure(matched.error());
  if (!*matched) return Commit::kNotTheListedImage;
  if (auto done = file->complete(); !done) return imageFailure(done.error());
  return Commit::kNamed;
}

}  // namespace nft
