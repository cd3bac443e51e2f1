#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace nft {

/// The whole content of the regular file at `path` (links followed), when
/// it holds at most `maxBytes`. Anything that is not a regular file (a
/// FIFO, a device) is refused without being opened for reading: the name is
/// opened for reference only, looked at through that descriptor, and only
/// then opened for reading through the same descriptor, so that no swap of
/// the name in between can change what is read. Fails with a reason that
/// names `path` once.
std::expected<std::string, std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace nft
