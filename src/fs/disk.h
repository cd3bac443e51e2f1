#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace nft {

class CreatedPaths;

/// The text of a failed system call: "OPERATION PATH: reason".
std::string systemError(std::string_view operation, std::string_view path, int error);

struct DirectoryEntry {
  std::string name;
  /// The entry's own type, links not followed: a link to a directory is not one.
  bool isDirectory;
};

/// The entries of the directory at `path` other than "." and "..", in
/// ascending byte order of name.
std::expected<std::vector<DirectoryEntry>, std::string> listDirectory(const std::string& path);

/// True only when querying `path` fails because it, or a directory on the
/// way to it, does not exist. Any other failure is for the caller who opens
/// the path to meet.
bool pathDoesNotExist(const std::string& path);

/// True when a directory entry stands at `path` itself (a dangling link
/// counts), or when that cannot be told.
bool entryExists(const std::string& path);

/// Why reading the regular file at `path` (links followed) would fail,
/// found without opening it: it is missing, is not a regular file, or this
/// process may not read it. The reason alone ("Permission denied"), without
/// the path; nothing when the file looks readable.
std::optional<std::string> whyNotReadable(const std::string& path);

/// Creates the directory `path` and any missing parents with `mode` (less
/// the umask). An existing directory is fine; an existing file is not.
/// With `created`, each directory made here is registered there for removal.
std::expected<void, std::string> createDirectories(const std::string& path, mode_t mode,
                                                   CreatedPaths* created = nullptr);

}  // namespace nft
