#include "image/original_image.h"

#include "fs/file_contents.h"
#include "image/description_metadata.h"

namespace nft {

std::expected<std::string, std::string> loadOriginalImage(const std::string& imagePath) {
  auto image = readWholeFile(imagePath);
  if (!image) return std::unexpected(std::string(kInvalidOriginalImage));
  auto description = extractDescriptionFromMetadata(image->view());
  if (!description || !image->intact()) return std::unexpected(std::string(kInvalidOriginalImage));
  return description;
}

}  // namespace nft
