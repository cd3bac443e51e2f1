#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "fs/descriptor.h"
#include "fs/file_system_seams.h"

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

/// The same, of the directory open as `dir` (an O_PATH handle too), never
/// looked up by its path again; `path` names it in messages. Needs read
/// permission on the directory.
std::expected<std::vector<DirectoryEntry>, std::string> listDirectoryIn(const Descriptor& dir, const std::string& path);

/// True only when querying `path` fails because it, or a directory on the
/// way to it, does not exist. Any other failure is for the caller who opens
/// the path to meet.
bool pathDoesNotExist(const std::string& path);

/// `path` with every link, "." and ".." resolved; nothing when it cannot be.
std::optional<std::string> resolvedPath(const std::string& path);

/// Whether anything stands at `path` itself (a dangling link too): false
/// when nothing does, true when something does, and the reason alone
/// ("File name too long") when the name cannot be looked at.
std::expected<bool, std::string> somethingStandsAt(const std::string& path);

/// Why reading the entry `name` of the directory open as `dir` (links
/// followed) would fail, found without opening it: it is missing, is not a
/// regular file, or this process may not read it. The reason alone
/// ("Permission denied"), without the path; nothing when the file looks
/// readable.
std::optional<std::string> whyNotReadableIn(const Descriptor& dir, const std::string& name);

/// Creates the directory `path` and any missing parents with `mode` (less
/// the umask), as mkdir -p does, and returns it open (O_PATH). An existing
/// directory is fine (a link to one too); an existing file is not. Each
/// directory is made with mkdirat in its parent, held open, walking down
/// from the start of the path, so a directory on the way renamed or
/// replaced meanwhile cannot send the walk elsewhere. A directory made here
/// is made private (0700), opened without following a link, and gets
/// `mode` only once it proves to be the one made (this user's, private,
/// empty): one that someone put in its place meanwhile fails with "mkdir
/// PATH: replaced by someone else as it was made", and is left as it is.
/// With `created`, each directory made here is registered there for
/// removal, through the handle of the parent it was made in. `seams` are
/// what a test varies in making them.
std::expected<Descriptor, std::string> createDirectories(const std::string& path, mode_t mode,
                                                         CreatedPaths* created = nullptr,
                                                         const FileSystemSeams& seams = {});

/// Checks, before anything is made, that createDirectories can make and
/// keep track of every directory missing on the way to `path`: each one
/// registered for removal holds a descriptor until the run ends. Raises the
/// soft limit on open files toward the hard one where that is needed.
std::expected<void, std::string> checkDirectoriesCanBeTracked(const std::string& path);

/// The directory at `path`, open (O_PATH), to create files in.
std::expected<Descriptor, std::string> openDirectory(const std::string& path);

/// The process's umask, read without leaving it changed.
mode_t currentUmask();

/// True while `path` still names the directory open as `dir`.
bool stillNames(const std::string& path, const Descriptor& dir);

/// Where the directory open as `dir` stands now, as the system tells it;
/// nothing when it cannot tell.
std::optional<std::string> currentPathOf(const Descriptor& dir);

}  // namespace nft
