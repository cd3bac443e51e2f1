#pragma once

#include <expected>
#include <string>

#include "fs/descriptor.h"

namespace nft {

/// Two chains must never mix: fails with "BLOCK_DIR: already holds block
/// files (NAME); choose an empty directory" when the directory open as
/// `dir` holds a name that begins with "block_", and likewise for an
/// earlier chain's manifest or recovery files, looked at through that
/// handle alone. `shown` names the directory in messages.
std::expected<void, std::string> checkHoldsNoBlockFiles(const Descriptor& dir, const std::string& shown);

}  // namespace nft
