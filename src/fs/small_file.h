#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace nft {

/// The whole content of the regular file at `path` (links followed), when
/// it holds at most `maxBytes`. Anything that is not a regular file (a
/// FIFO, a device) is refused without being opened for reading, as
/// openInput does. Fails with a reason that names `path` once.
std::expected<std::string, std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace nft
