#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "fs/descriptor.h"
#include "fs/permission_limit.h"

namespace nft {

/// The folder of the block directory that damaged blocks are moved into
/// when rebuilt ones take their place: the loader counts only files.
inline constexpr std::string_view kDamagedFolder = "damaged";

/// Puts `bytes`, the rebuilt block `name`, back under its name in the block
/// directory open as `dir` (`dirPath` in messages). The new file is written
/// whole, with no name, no more readable than `limit` allows; whatever
/// stands at the name then goes into the private folder "damaged" (made if
/// missing, refused unless it is the user's own folder), never over a file
/// there; then the new file takes the name, as a new file. Returns the line
/// that says what was done.
std::expected<std::string, std::string> writeRebuiltBlock(const Descriptor& dir, const std::string& dirPath,
                                                          const std::string& name, std::string_view bytes,
                                                          const PermissionLimit& limit);

}  // namespace nft
