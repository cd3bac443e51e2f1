#include "image/description/original_image.h"

#include "fs/file_contents.h"
#include "image/description/description_metadata.h"

namespace nft {

std::expected<std::string, Failure> loadOriginalImage(const std::string& imagePath) {
  auto image = readWholeFile(imagePath);
  if (!image) return imageFailure(image.error());
  auto description = extractDescriptionFromMetadata(image->view());
  if (!description) return imageFailure(imagePath + ": " + description.error());
  if (!image->intact()) return imageFailure(imagePath + " was cut short while being read");
  return std::move(*description);
}

}  // namespace nft
