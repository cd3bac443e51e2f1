/*
 * Reads the whole file and extracts its hex description, wrapping every failure under the shared
 * invalid-image text with its cause.
 */
#include "image/original_image.h"

#include "fs/file_contents.h"
#include "image/description_metadata.h"

namespace nft {

namespace {

std::unexpected<Failure> failBecause(std::string cause) {
  return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(cause)});
}

}  // namespace

std::expected<std::string, Failure> loadOriginalImage(const std::string& imagePath) {
  auto image = readWholeFile(imagePath);
  if (!image) return failBecause(image.error());
  auto description = extractDescriptionFromMetadata(image->view());
  if (!description) return failBecause(imagePath + ": " + description.error());
  // This is checked only after a description is found, so a truncated file without one reports the
  // missing description instead.
  if (!image->intact()) return failBecause(imagePath + " was cut short while being read");
  return std::move(*description);
}

}  // namespace nft
