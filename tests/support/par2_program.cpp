/*
 * Finds par2 by walking PATH one colon-separated entry at a time, falling back to /usr/bin:/bin
 * when PATH is unset.
 */
#include "support/par2_program.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace nft::testing {

std::string par2Program() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = std::min(dirs.find(':'), dirs.size());
    const std::string candidate = std::string(dirs.substr(0, colon)) + "/par2";
    // The first executable candidate wins; an empty PATH entry yields "/par2".
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    dirs.remove_prefix(std::min(colon + 1, dirs.size()));
  }
  return {};
}

}  // namespace nft::testing
