#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "fs/descriptor.h"

namespace nft {

/// Removes the regular file `name` of the directory open as `dir` once its
/// bytes, read through that handle, prove to be wrong: `isWrong` is asked
/// about them, and only a true answer removes the file, and only while the
/// name still holds the very file read. A link at the name is never
/// followed nor removed, and a FIFO or device is never opened for reading;
/// a file that cannot be read whole is kept. True when the file was removed.
bool removeIfProvenWrong(const Descriptor& dir, const std::string& name,
                         const std::function<bool(std::string_view)>& isWrong);

/// Removes `name` from the directory open as `dir` when a regular file
/// stands there. A link, a directory or anything else at the name is left
/// as it is, and a link is never followed. True when a file was removed,
/// false when none stood there; the errno value when it could not be.
std::expected<bool, int> removeRegularFile(const Descriptor& dir, const std::string& name);

}  // namespace nft
