#pragma once

#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>

#include "fs/descriptor.h"

namespace nft {

/// A directory opened one element of its path at a time.
struct WalkedDirectory {
  Descriptor handle;  // O_PATH
  /// The owner of a link on the way that belongs neither to this user nor
  /// to root: whoever made it chose where the walk went.
  std::optional<uid_t> othersLink;
};

/// Opens the directory `path` (O_PATH), looking at each element on the
/// way before following it, as the system would follow it. Fails with
/// "open NAME: reason", where `name` (`path` unless given) names it.
std::expected<WalkedDirectory, std::string> walkToDirectory(const std::string& path, const std::string& name = {});

}  // namespace nft
