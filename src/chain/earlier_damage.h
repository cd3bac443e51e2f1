#pragma once

#include <string>
#include <vector>

#include "chain/output_directory.h"

namespace nft {

/// Once image `position` has proved to be the one the manifest lists,
/// removes the copies of it that an earlier run kept as damaged in `out`:
/// the names damagedImageNames gives it, whatever their type, only where
/// a regular file stands, through the directory's handle. A link, a
/// directory or anything else under such a name is left as it is, and so
/// is any other name. The lines to print: one for each copy removed, or
/// that could not be.
std::vector<std::string> removeEarlierDamagedCopies(const OutputDirectory& out, int position, bool encrypted);

}  // namespace nft
