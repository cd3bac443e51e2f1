#include "builder/copy_check.h"

#include "image/description/description_metadata.h"

namespace nft {

namespace {

// Whether the description the plan found must be found again in the bytes
// copied. Not in a described copy: the plan made it in its own memory and
// found the description in that very copy, and a copy that digests as
// planned is that copy. Not in kept bytes (a pipe): the plan searched and
// digested the one copy it keeps in memory. A file read again may be a
// mapping whose pages changed under the plan's search, or bytes other than
// those the plan searched.
bool mustFindDescriptionAgain(const PlannedImage& image) {
  return !image.description.empty() && !image.described && !image.kept;
}

}  // namespace

std::expected<CopyCheck, std::string> CopyCheck::start(const PlannedImage& image, const FinalBytes& bytes,
                                                       const Descriptor& dir, const std::string& dirPath,
                                                       const FileSystemSeams& seams) {
  CopyCheck check(image, bytes.view(), dirPath);
  check.searches_ = mustFindDescriptionAgain(image);
  if (!check.searches_ || !bytes.mapped()) return check;
  // The pieces themselves, as they were copied: the file's pages may read
  // otherwise by the time the search would read them.
  auto copy = FileInProgress::begin(dir, dirPath, dirPath, seams);
  if (!copy) return std::unexpected(copy.error());
  check.copy_.emplace(std::move(*copy));
  check.bytes_ = {};
  return check;
}

std::expected<void, std::string> CopyCheck::add(std::string_view piece) {
  digest_.add(piece);
  if (copy_) return copy_->append(piece);
  return {};
}

std::expected<void, std::string> CopyCheck::finish() {
  const auto sha256 = digest_.finish();
  if (!sha256) return std::unexpected(sha256.error());
  if (*sha256 != image_->sha256) return std::unexpected(changedMessage(*image_));
  if (!searches_) return {};
  return copy_ ? checkDescriptionInCopy() : checkDescriptionIn(bytes_);
}

std::expected<void, std::string> CopyCheck::checkDescriptionIn(std::string_view bytes) const {
  const auto found = extractDescriptionFromMetadata(bytes);
  if (!found || *found != image_->description) return std::unexpected(changedMessage(*image_));
  return {};
}

std::expected<void, std::string> CopyCheck::checkDescriptionInCopy() const {
  // The copy is this process's alone, unnamed (or under a random name,
  // readable by its owner only): its pages are the pieces as they were.
  const auto contents = copy_->contents();
  if (!contents) return std::unexpected("map a copy of " + image_->path + " in " + dirPath_ + ": " + contents.error());
  return checkDescriptionIn(contents->view());
}

}  // namespace nft
