#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "fs/descriptor.h"

namespace nft {

/// The whole content of the regular file at `path`, when it holds at most
/// `maxBytes`. A link at `path` itself is refused ("a symbolic link") in the
/// lookup that opens the file, so no earlier look at the name can be raced. Anything that is not a regular file (a
/// FIFO, a device) is refused without being opened for reading, as
/// openInput does. Fails with a reason that names `path` once.
std::expected<std::string, std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes);

/// The same for the entry `name` of the directory open as `dir`, through
/// that handle alone; `path` names it in messages.
std::expected<std::string, std::string> readSmallRegularFileIn(const Descriptor& dir, const std::string& name,
                                                               const std::string& path, std::size_t maxBytes);

}  // namespace nft
