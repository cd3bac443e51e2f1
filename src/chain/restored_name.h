#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nft {

/// The name a restored image is written under: "genesis_image_<position><ext>"
/// for a clear block, "decrypted_image_<position><ext>" for an encrypted one.
std::string restoredImageName(int position, bool encrypted, std::string_view extension);

/// The position that a restored image's name stands for (0 to 5), or
/// nothing when `name` is not such a name. The extension, if any, begins
/// with ".".
std::optional<int> positionOfRestoredName(std::string_view name);

/// Where an image that proved damaged is kept for the user to look at:
/// "decrypted_image_4.damaged.jpg" beside "decrypted_image_4.jpg".
std::string damagedImageName(int position, bool encrypted, std::string_view extension);

/// Every name that damagedImageName gives image `position`: one for each
/// extension an image can be given (".jpg .png .gif .webp .xcf .bin").
std::vector<std::string> damagedImageNames(int position, bool encrypted);

}  // namespace nft
