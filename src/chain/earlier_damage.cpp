/*
 * Removes the damaged copies an earlier run kept of one image, once that image has proved right.
 * Each removal, or failure to remove, becomes a line for the caller to print.
 */
#include "chain/earlier_damage.h"

#include <cstring>

#include "chain/restored_name.h"
#include "fs/checked_removal.h"
#include "fs/path.h"
#include "util/terminal_safe.h"

namespace nft {

std::vector<std::string> removeEarlierDamagedCopies(const OutputDirectory& out, int position, bool encrypted) {
  std::vector<std::string> lines;
  for (const std::string& name : damagedImageNames(position, encrypted)) {
    // An error carries an errno value. Otherwise true means a regular file was removed, and false
    // means nothing was, which adds no line.
    const auto removed = removeRegularFile(out.handle(), name);
    // The name is escaped so that control characters in it cannot act on the terminal.
    const std::string shown = escapeControls(joinPath(out.shown(), name));
    if (!removed) {
      lines.push_back("Warning: cannot remove the damaged copy an earlier run kept: " + shown + ": " +
                      std::strerror(removed.error()));
    } else if (*removed) {
      lines.push_back("Removed the damaged copy an earlier run kept: " + shown);
    }
  }
  return lines;
}

}  // namespace nft
