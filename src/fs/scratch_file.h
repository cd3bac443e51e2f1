#pragma once

#include <expected>
#include <string>

#include "fs/descriptor.h"

namespace nft {

/// A new file open for reading and writing that has no name and never can
/// have one (O_TMPFILE with O_EXCL, mode 0600), for bytes the run needs on
/// disk but nobody else may see or keep: in $TMPDIR when that is an
/// absolute path, else /var/tmp, else /tmp. It is gone when the descriptor
/// is closed, however the run ends.
std::expected<Descriptor, std::string> openScratchFile();

}  // namespace nft
