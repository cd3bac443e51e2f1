/*
 * Builds and reads back the names restored images are written under. The prefix depends on whether
 * the block was encrypted, followed by the block's position and an extension. Damaged copies put
 * ".damaged" before the extension. positionOfRestoredName strips either prefix and reads the
 * position back as one digit.
 */
#include "chain/restored_name.h"

#include "blocks/block.h"

namespace nft {

namespace {

constexpr std::string_view kClearPrefix = "genesis_image_";
constexpr std::string_view kDecryptedPrefix = "decrypted_image_";

std::string_view prefixFor(bool encrypted) { return encrypted ? kDecryptedPrefix : kClearPrefix; }

}  // namespace

std::string restoredImageName(int position, bool encrypted, std::string_view extension) {
  return std::string(prefixFor(encrypted)) + std::to_string(position) + std::string(extension);
}

std::string damagedImageName(int position, bool encrypted, std::string_view extension) {
  return restoredImageName(position, encrypted, ".damaged" + std::string(extension));
}

std::vector<std::string> damagedImageNames(int position, bool encrypted) {
  // What detectFileType gives; the test of this list holds the two together.
  static constexpr std::string_view kExtensions[] = {".jpg", ".png", ".gif", ".webp", ".xcf", ".bin"};
  std::vector<std::string> names;
  for (std::string_view extension : kExtensions) names.push_back(damagedImageName(position, encrypted, extension));
  return names;
}

std::optional<int> positionOfRestoredName(std::string_view name) {
  if (name.starts_with(kClearPrefix)) {
    name.remove_prefix(kClearPrefix.size());
  } else if (name.starts_with(kDecryptedPrefix)) {
    name.remove_prefix(kDecryptedPrefix.size());
  } else {
    return std::nullopt;
  }
  // Only one digit is read, and it must be below kBlockCount. "decrypted_image_4.jpg" leaves
  // "4.jpg" and gives 4, and so does its damaged copy "decrypted_image_4.damaged.jpg".
  if (name.empty() || name[0] < '0' || name[0] >= '0' + static_cast<int>(kBlockCount)) return std::nullopt;
  // A second digit rejects the name, so "genesis_image_12.png" gives nothing, while a bare
  // "genesis_image_4" gives 4.
  if (name.size() > 1 && name[1] != '.') return std::nullopt;
  return name[0] - '0';
}

}  // namespace nft
