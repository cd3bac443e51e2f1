#include "fs/scratch_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <vector>

namespace nft {

std::expected<Descriptor, std::string> openScratchFile() {
  std::vector<std::string> places;
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') places.emplace_back(tmpdir);
  places.emplace_back("/var/tmp");
  places.emplace_back("/tmp");
  std::string failures;
  for (const std::string& place : places) {
    // A file made with O_TMPFILE lives in no directory entry, so nothing
    // planted under any name can stand in for it; O_EXCL keeps it from
    // ever being linked into one.
    const int fd = ::open(place.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return Descriptor(fd);
    failures += (failures.empty() ? "" : "; ") + place + ": " + std::strerror(errno);
  }
  return std::unexpected("no private scratch file can be made (" + failures + ")");
}

}  // namespace nft
