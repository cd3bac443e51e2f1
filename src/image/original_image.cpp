#include "image/original_image.h"

#include "fs/file_contents.h"
#include "image/description_metadata.h"

namespace nft {

namespace {

std::unexpected<std::string> failBecause(std::string* cause, std::string reason) {
  if (cause != nullptr) *cause = std::move(reason);
  return std::unexpected(std::string(kInvalidOriginalImage));
}

}  // namespace

std::expected<std::string, std::string> loadOriginalImage(const std::string& imagePath, std::string* cause) {
  auto image = readWholeFile(imagePath);
  if (!image) return failBecause(cause, image.error());
  auto description = extractDescriptionFromMetadata(image->view());
  if (!description) return failBecause(cause, imagePath + ": " + description.error());
  if (!image->intact()) return failBecause(cause, imagePath + " was cut short while being read");
  return description;
}

}  // namespace nft
