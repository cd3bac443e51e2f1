/*
 * Makes or finds the output directory once, keeping its handle beside both the path the user gave
 * and a cleaned one. Later it checks whether that path still leads to the same directory, and
 * words a message for the user when it does not.
 */
#include "chain/output_directory.h"

#include <sys/stat.h>

#include "fs/disk.h"
#include "fs/path.h"
#include "util/quote.h"

namespace nft {

namespace {

constexpr mode_t kOutputDirMode = 0755;

// A path of nothing names no directory, and is left to fail as such.
std::string cleanedDirPath(const std::string& path) { return path.empty() ? path : cleanPath(path); }

}  // namespace

std::expected<OutputDirectory, std::string> OutputDirectory::open(const std::string& shown,
                                                                  const FileSystemSeams& seams) {
  std::string path = cleanedDirPath(shown);
  auto made = createDirectories(path, kOutputDirMode, nullptr, seams);
  if (!made) return std::unexpected(made.error());
  return OutputDirectory(shown, std::move(path), std::move(*made));
}

std::optional<std::string> OutputDirectory::moved(int saved) const {
  if (stillNames(path_, handle_)) return std::nullopt;
  const auto now = currentPathOf(handle_);
  std::string cause = shown_ + " no longer leads to the output directory: it was moved or replaced during the run";
  // With nothing written yet, there is nowhere to send the user.
  if (saved == 0) return cause + "; no image was written";
  // With saved 1 this reads "the 1 image written so far is in"; with saved 3 it reads "the 3
  // images ... are in"; and where the handle's current path cannot be found, a general phrase
  // takes its place.
  return cause + "; the " + std::to_string(saved) + (saved == 1 ? " image" : " images") + " written so far " +
         (saved == 1 ? "is" : "are") + " in " + (now ? quotedIfUnclear(*now) : "that directory, wherever it is now");
}

}  // namespace nft
