#include "blocks/block_write_back.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/path.h"
#include "fs/safe_write.h"
#include "util/pieces.h"
#include "util/quote.h"

namespace nft {
namespace {

// Attempts at a free name in the folder before giving up: a user who
// repairs the same block again and again keeps every damaged copy.
constexpr int kNamesTried = 100;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder for damaged blocks, made private if missing. One that is there
// already must be a folder of the user's own, never reached through a link:
// in a directory others may write to, someone else's would take the blocks.
std::expected<Descriptor, std::string> damagedFolder(const Descriptor& dir, const std::string& dirPath) {
  const std::string folder(kDamagedFolder);
  const std::string shown = joinPath(dirPath, folder);
  if (::mkdirat(dir.get(), folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(systemError(shown));
  Descriptor handle(::openat(dir.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (handle.get() < 0) return std::unexpected(systemError(shown));
  struct stat status{};
  if (::fstat(handle.get(), &status) != 0) return std::unexpected(systemError(shown));
  if (status.st_uid != ::geteuid()) return std::unexpected(shown + " belongs to someone else");
  return handle;
}

// Moves what stands at `name` into the folder, under the first of name,
// name.1, name.2, … that is free; nothing when nothing stands there.
std::expected<std::optional<std::string>, std::string> moveAside(const Descriptor& dir, const std::string& dirPath,
                                                                 const std::string& name) {
  struct stat status{};
  if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(systemError(joinPath(dirPath, name)));
  }
  auto folder = damagedFolder(dir, dirPath);
  if (!folder) return std::unexpected(folder.error());
  for (int n = 0; n < kNamesTried; ++n) {
    const std::string target = n == 0 ? name : name + "." + std::to_string(n);
    if (::renameat2(dir.get(), name.c_str(), folder->get(), target.c_str(), RENAME_NOREPLACE) == 0) {
      return joinPath(joinPath(dirPath, std::string(kDamagedFolder)), target);
    }
    if (errno != EEXIST) return std::unexpected(systemError(joinPath(dirPath, name)));
  }
  return std::unexpected(joinPath(dirPath, std::string(kDamagedFolder)) + " holds " + std::to_string(kNamesTried) +
                         " damaged copies of " + name + " already");
}

}  // namespace

std::expected<std::string, std::string> writeRebuiltBlock(const Descriptor& dir, const std::string& dirPath,
                                                          const std::string& name, std::string_view bytes,
                                                          const PermissionLimit& limit) {
  auto file = FileInProgress::begin(dir, dirPath, joinPath(dirPath, name));
  if (!file) return std::unexpected(file.error());
  const auto written = forEachPiece<std::expected<void, std::string>>(
      bytes, [&](std::size_t, std::string_view piece) { return file->append(piece); });
  if (!written) return std::unexpected(written.error());
  auto moved = moveAside(dir, dirPath, name);
  if (!moved) return std::unexpected(moved.error());
  if (auto aimed = file->aimAt(name, {.mode = WriteMode::kCreateNew, .limit = limit}); !aimed) {
    return std::unexpected(aimed.error());
  }
  if (auto completed = file->complete(); !completed) return std::unexpected(completed.error());
  std::string line = "Wrote the repaired " + quotedIfUnclear(name) + " into " + quotedIfUnclear(dirPath);
  if (*moved) line += "; the damaged one is now " + quotedIfUnclear(**moved);
  return line;
}

}  // namespace nft
