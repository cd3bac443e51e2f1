#include "chain/restored_image_writer.h"

#include <algorithm>
#include <new>

#include "crypto/decrypt_and_digest.h"
#include "fs/path.h"
#include "util/pieces.h"

namespace nft {

namespace {

static_assert(kPieceBytes % DecryptingDigest::kPieceAlignment == 0);

constexpr std::string_view kOutOfMemory = "out of memory for the decrypted image";

}  // namespace

RestoredImageWriter::RestoredImageWriter(const Descriptor& dir, const std::string& dirPath,
                                         const std::string& shownDir, std::size_t largest, bool inMemory,
                                         const FileSystemSeams& seams)
    : dir_(dir), dirPath_(dirPath), shownDir_(shownDir), largest_(largest), inMemoryOnly_(inMemory), seams_(seams) {}

RestoredImageWriter::~RestoredImageWriter() = default;

std::expected<void, Failure> RestoredImageWriter::begin(bool digested) {
  // The digest is done with the last image's pieces before they are reused.
  digest_.reset();
  file_.reset();
  written_.reset();
  size_ = 0;
  count_ = 0;
  // The pieces and the file come before the digest's thread, whose stack
  // would otherwise take the room the pieces need under an address-space
  // limit. With no memory for the digest, the check says so when asked.
  inMemory_ = inMemoryOnly_ || !startFile();
  if (inMemory_) {
    if (auto reserved = reserveWhole(); !reserved) return reserved;
  }
  if (digested) digest_.reset(new (std::nothrow) BackgroundSha256());
  return {};
}

// A new unnamed file, through the handle of the directory made or found: a
// name swapped meanwhile cannot redirect the image.
bool RestoredImageWriter::startFile() {
  if (pieces_.empty()) {
    auto buffer = ByteBuffer::allocate(2 * kPieceBytes);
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

// Goes on in memory from where the file got to: what was written is read
// back from it, and `pending`, the piece it could not take, follows.
std::expected<void, Failure> RestoredImageWriter::moveIntoMemory(std::string_view pending) {
  if (auto reserved = reserveWhole(); !reserved) return reserved;
  if (auto read = file_->readBack({whole_.data(), size_}); !read) return imageFailure(read.error());
  std::copy(pending.begin(), pending.end(), whole_.data() + size_);
  file_.reset();
  written_.reset();
  inMemory_ = true;
  return {};
}

std::uint8_t* RestoredImageWriter::nextPiece() {
  if (inMemory_) return whole_.data() + size_;
  // This buffer's last piece, two pieces ago, must be digested before it is reused.
  if (digest_ != nullptr) digest_->waitUntilAtMost(1);
  return pieces_.data() + (count_ % 2) * kPieceBytes;
}

std::expected<void, Failure> RestoredImageWriter::append(std::string_view in, const Fill& fill) {
  std::uint8_t* piece = nextPiece();
  fill(reinterpret_cast<const std::uint8_t*>(in.data()), piece, in.size());
  const std::string_view bytes(reinterpret_cast<const char*>(piece), in.size());
  if (digest_ != nullptr) digest_->add(bytes);
  ++count_;
  if (!inMemory_ && !file_->append(bytes)) {
    if (auto moved = moveIntoMemory(bytes); !moved) return moved;
  }
  size_ += bytes.size();
  return {};
}

std::expected<std::string_view, Failure> RestoredImageWriter::image() {
  if (!inMemory_ && !written_) {
    auto mapped = file_->contents();
    if (mapped) {
      written_.emplace(std::move(*mapped));
    } else if (auto moved = moveIntoMemory({}); !moved) {
      return std::unexpected(moved.error());
    }
  }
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
