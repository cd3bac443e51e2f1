/*
 * Reads an image file whole and returns the description its metadata holds. Each failure becomes
 * an image failure whose cause names the path.
 */
#include "image/description/original_image.h"

#include "fs/file_contents.h"
#include "image/description/description_metadata.h"
#include "image/description/exiftool_advice.h"
#include "image/description/unread_digits.h"

namespace nft {

std::expected<std::string, Failure> loadOriginalImage(const std::string& imagePath) {
  auto image = readWholeFile(imagePath);
  if (!image) return imageFailure(image.error());
  auto description = extractDescriptionFromMetadata(image->view());
  if (!description) {
    std::string cause = imagePath + ": " + description.error();
    // Only when no description is found does it look for digits the search skips, and point to
    // them.
    if (const auto digits = findUnreadDigits(image->view())) {
      cause += ", but " + pointToUnreadDigits(*digits, image->view(), imagePath);
    }
    return imageFailure(cause);
  }
  // Checked after the search, so a missing description is reported ahead of a cut-short read.
  if (!image->intact()) return imageFailure(imagePath + " was cut short while being read");
  return std::move(*description);
}

}  // namespace nft
