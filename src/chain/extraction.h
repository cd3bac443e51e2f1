#pragma once

#include <expected>
#include <string>
#include <vector>

#include "blocks/block.h"

namespace nft {

class Console;

/// Restores the images of `blocks` (in order of position) into `outputDir`,
/// created if missing: a clear block is copied as "genesis_image_<i><ext>";
/// an encrypted one is decrypted with the key of its position, its digest
/// and (but for the last) its description are learnt for the next key, and
/// it is written as "decrypted_image_<i><ext>". Reports each step on
/// `console`. Every failure reads "NFTs cannot be extracted from the
/// blockchain. Invalid original image". Images written before a failure stay.
/// With `cause`, a failure also leaves there what went wrong (such as
/// "open out/genesis_image_0.jpg: Permission denied"), never a description
/// or a key.
std::expected<void, std::string> extractImages(const std::vector<Block>& blocks,
                                               const std::string& genesisDescription,
                                               const std::string& outputDir,
                                               const Console& console,
                                               std::string* cause = nullptr);

}  // namespace nft
