#include "fs/safe_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fs/descriptor.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "fs/removal_registry.h"
#include "fs/write_all.h"
#include "util/hex.h"

namespace nft {

namespace {

constexpr mode_t kPrivateMode = 0600;
constexpr int kTemporaryNameAttempts = 64;

// Where the file goes: its directory, open for *at calls, and its name there.
struct Target {
  std::string path;
  std::string dirPath;
  std::string name;
  Descriptor dir;
};

std::expected<void, std::string> targetIn(const Descriptor& dir, const std::string& dirPath, const std::string& name,
                                          Target& target) {
  target.path = joinPath(dirPath, name);
  target.dirPath = dirPath;
  target.name = name;
  if (name.empty() || name.find('/') != std::string::npos) return std::unexpected(systemError("create", target.path, EINVAL));
  target.dir.adopt(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
  if (target.dir.get() < 0) return std::unexpected(systemError("open", dirPath, errno));
  return {};
}

// The mode the new file ends with, and whether what stands at the name may
// be replaced at all.
// No bit outside `ceiling` in any case (a coarse bound: see
// limitedByGroup), so that the file is never more readable than what it
// was made from.
std::expected<mode_t, std::string> finalModeFor(const Target& target, WriteMode writeMode, mode_t newFileBits,
                                                mode_t ceiling) {
  const mode_t fresh = newFileBits & ~currentUmask() & ceiling;
  struct stat existing{};
  if (::fstatat(target.dir.get(), target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return std::unexpected(systemError("stat", target.path, errno));
    return fresh;
  }
  if (writeMode == WriteMode::kCreateNew) return std::unexpected(systemError("create", target.path, EEXIST));
  if (!S_ISREG(existing.st_mode)) return fresh;
  // A file its owner made read-only is not ours to replace.
  if (::faccessat(target.dir.get(), target.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(systemError("open", target.path, errno));
  }
  if (existing.st_uid != ::geteuid()) return fresh;
  return existing.st_mode & kAnyPermissionBits & ceiling;
}

std::expected<std::string, std::string> randomTemporaryName() {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    return std::unexpected(std::string("no random source for a temporary name"));
  }
  return ".nft_tmp_" + toLowerHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// A file being written: unnamed, or under a random name registered for
// removal if the run is interrupted.
struct PendingFile {
  Descriptor fd;
  std::string temporaryName;  // empty while the file has no name
  int removal = -1;
};

void discard(const Target& target, PendingFile& file) {
  file.fd.reset();
  if (file.temporaryName.empty()) return;
  ::unlinkat(target.dir.get(), file.temporaryName.c_str(), 0);
  RemovalRegistry::keep(file.removal);  // already gone
  file.temporaryName.clear();
}

// Registers `name`, just given to the file being written, for removal
// through the directory handle it was made in; -1 if that cannot be done.
int registerCreated(const Target& target, const std::string& name, const PendingFile& file) {
  struct stat made{};
  if (::fstat(file.fd.get(), &made) != 0) return -1;
  return RemovalRegistry::add(target.dir.get(), name, made);
}

// Tries names until one is free: `attempt` returns 0, EEXIST to try another,
// or another error to give up. A name is registered for removal in the same
// step that makes it, so an interrupt never removes a name that is not ours.
template <typename Attempt>
std::expected<std::string, std::string> underFreshName(const Target& target, PendingFile& file,
                                                       Attempt attempt) {
  for (int tries = 0; tries < kTemporaryNameAttempts; ++tries) {
    auto name = randomTemporaryName();
    if (!name) return name;
    InterruptsHeld held;
    const int error = attempt(*name);
    if (error == 0) {
      file.removal = registerCreated(target, *name, file);
      if (file.removal >= 0) return name;
      ::unlinkat(target.dir.get(), name->c_str(), 0);
      return std::unexpected("cannot keep track of " + target.dirPath + "/" + *name + " to remove it on failure");
    }
    if (error != EEXIST) return std::unexpected(systemError("create", target.dirPath + "/" + *name, error));
  }
  return std::unexpected(systemError("create", target.dirPath, EEXIST));
}

bool lacksUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// An unnamed file is given its name through /proc/self/fd; without /proc
// only a privileged process could link it (AT_EMPTY_PATH).
bool canNameUnnamedFiles(const FileSystemSeams& seams) {
  return !seams.namedTemporaries && ::access("/proc/self/fd", F_OK) == 0;
}

std::expected<void, std::string> createPending(const Target& target, PendingFile& file,
                                               const FileSystemSeams& seams) {
  const bool unnamedFirst = canNameUnnamedFiles(seams);
  const int unnamed = unnamedFirst ? ::openat(target.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode) : -1;
  if (unnamed >= 0) {
    file.fd.adopt(unnamed);
    return {};
  }
  if (unnamedFirst && !lacksUnnamedFiles(errno)) {
    return std::unexpected(systemError("create", target.path, errno));
  }
  auto named = underFreshName(target, file, [&](const std::string& name) {
    const int fd = ::openat(target.dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kPrivateMode);
    if (fd < 0) return errno;
    file.fd.adopt(fd);
    return 0;
  });
  if (!named) return std::unexpected(named.error());
  file.temporaryName = *named;
  return {};
}

std::expected<void, std::string> writeAllTo(int fd, const std::string& path, std::string_view bytes) {
  if (const int error = writeAll(fd, bytes); error != 0) return std::unexpected(systemError("write", path, error));
  return {};
}

// Gives the unnamed file the name `name` in the target directory.
int linkUnnamed(const Target& target, const PendingFile& file, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd.get());
  if (::linkat(AT_FDCWD, self.c_str(), target.dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // No /proc: the direct way, which needs a privilege most users lack.
  return ::linkat(file.fd.get(), "", target.dir.get(), name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Gives the complete file its final name; with `created`, registers that
// name for removal while interrupts are held back.
std::expected<void, std::string> putInPlace(const Target& target, PendingFile& file, WriteMode mode,
                                            CreatedPaths* created) {
  const bool direct = mode == WriteMode::kCreateNew && file.temporaryName.empty();
  if (!direct && file.temporaryName.empty()) {
    auto named = underFreshName(target, file, [&](const std::string& name) { return linkUnnamed(target, file, name); });
    if (!named) return std::unexpected(named.error());
    file.temporaryName = *named;
  }
  InterruptsHeld held;
  if (direct) {
    // Linking never replaces: a name taken meanwhile fails here.
    const int error = linkUnnamed(target, file, target.name);
    if (error != 0) return std::unexpected(systemError("create", target.path, error));
  } else {
    const unsigned int flags = mode == WriteMode::kCreateNew ? RENAME_NOREPLACE : 0;
    if (::renameat2(target.dir.get(), file.temporaryName.c_str(), target.dir.get(), target.name.c_str(), flags) != 0) {
      return std::unexpected(systemError("rename", target.path, errno));
    }
    RemovalRegistry::keep(file.removal);
    file.temporaryName.clear();
  }
  if (created != nullptr && !created->adopt(registerCreated(target, target.name, file))) {
    ::unlinkat(target.dir.get(), target.name.c_str(), 0);
    return std::unexpected("cannot keep track of " + target.path + " to remove it on failure");
  }
  return {};
}

// `finalMode` less what `limit` denies a file of `file`'s group. A file
// made from someone else's bytes also loses any access list it took from
// its directory: such a list would let others in whatever its bits say.
std::expected<mode_t, std::string> limitedByGroup(const Target& target, const PendingFile& file, mode_t finalMode,
                                                  const PermissionLimit& limit) {
  if (!limit.limits()) return finalMode;
  struct stat made{};
  if (::fstat(file.fd.get(), &made) != 0) return std::unexpected(systemError("stat", target.path, errno));
  if (::fremovexattr(file.fd.get(), "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
    return std::unexpected(systemError("chmod", target.path, errno));
  }
  return finalMode & limit.allowedFor(made.st_gid);
}

// Gives `file` its final bits, `finalMode` less what `options` deny it,
// before it has a name anyone could open it by; on failure nothing of it is left.
std::expected<void, std::string> applyFinalBits(const Target& target, PendingFile& file, mode_t finalMode,
                                                const WriteOptions& options) {
  std::expected<void, std::string> done;
  const auto bits = limitedByGroup(target, file, finalMode, options.limit);
  if (!bits) done = std::unexpected(bits.error());
  if (done && ::fchmod(file.fd.get(), *bits) != 0) done = std::unexpected(systemError("chmod", target.path, errno));
  if (!done) discard(target, file);
  return done;
}

// Gives the complete `file`, of `size` bytes as written, its place as
// `target`; on failure nothing of it is left.
std::expected<void, std::string> putComplete(const Target& target, PendingFile& file, std::size_t size,
                                             const WriteOptions& options) {
  std::expected<void, std::string> done;
  // The file is open to its owner through /proc meanwhile: one cut short or
  // added to is not what was checked, and must not be named as if it were.
  struct stat now{};
  if (::fstat(file.fd.get(), &now) != 0 || static_cast<std::size_t>(now.st_size) != size) {
    done = std::unexpected("the content of " + target.path + " changed while it was written");
  }
  if (done) done = putInPlace(target, file, options.mode, options.created);
  if (done && file.fd.reset() != 0) done = std::unexpected(systemError("close", target.path, errno));
  if (!done) discard(target, file);
  return done;
}

}  // namespace

struct FileInProgress::State {
  Target target;  // the directory, and once aimed, the name; `path` names the file in messages
  PendingFile file;
  std::size_t written = 0;
  std::optional<mode_t> finalMode;  // once aimed
  bool finalBits = false;           // given already
  bool pastCache = false;           // appends go past the page cache where they can
  WriteOptions options;

  ~State() { discard(target, file); }
};

FileInProgress::FileInProgress(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileInProgress::FileInProgress(FileInProgress&&) noexcept = default;
FileInProgress& FileInProgress::operator=(FileInProgress&&) noexcept = default;
FileInProgress::~FileInProgress() = default;

std::expected<FileInProgress, std::string> FileInProgress::begin(const Descriptor& dir, const std::string& dirPath,
                                                                 const std::string& shownPath,
                                                                 const FileSystemSeams& seams) {
  auto state = std::unique_ptr<State>(new (std::nothrow) State);
  if (state == nullptr) return std::unexpected(std::string("out of memory"));
  Target& target = state->target;
  target.path = shownPath;
  target.dirPath = dirPath;
  target.dir.adopt(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
  if (target.dir.get() < 0) return std::unexpected(systemError("open", dirPath, errno));
  if (auto created = createPending(target, state->file, seams); !created) return std::unexpected(created.error());
  if (seams.afterTemporaryCreated) seams.afterTemporaryCreated();
  return FileInProgress(std::move(state));
}

std::expected<FileInProgress, std::string> FileInProgress::beginAt(const Descriptor& dir, const std::string& dirPath,
                                                                   const std::string& name,
                                                                   const WriteOptions& options,
                                                                   const FileSystemSeams& seams) {
  auto state = std::unique_ptr<State>(new (std::nothrow) State);
  if (state == nullptr) return std::unexpected(std::string("out of memory"));
  Target& target = state->target;
  if (auto named = targetIn(dir, dirPath, name, target); !named) return std::unexpected(named.error());
  // Refused before anything is made, where nothing may go.
  const auto finalMode = finalModeFor(target, options.mode, options.newFileBits, options.limit.bits());
  if (!finalMode) return std::unexpected(finalMode.error());
  state->finalMode = *finalMode;
  state->options = options;
  if (auto created = createPending(target, state->file, seams); !created) return std::unexpected(created.error());
  if (seams.afterTemporaryCreated) seams.afterTemporaryCreated();
  return FileInProgress(std::move(state));
}

namespace {

// What a write past the page cache asks of its buffer, length and offset
// on any common disk.
constexpr std::size_t kDirectAlignment = 4096;

bool setPastCache(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// Writes as much of the aligned start of `bytes`, at `offset` in the file,
// as goes past the cache; how many bytes went.
std::size_t writePastCache(int fd, std::string_view bytes, std::size_t offset) {
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % kDirectAlignment != 0 || offset % kDirectAlignment != 0) return 0;
  const std::size_t whole = bytes.size() - bytes.size() % kDirectAlignment;
  std::size_t done = 0;
  while (done < whole) {
    const ssize_t put = ::write(fd, bytes.data() + done, whole - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
    if (done % kDirectAlignment != 0) break;  // what follows a short write is not aligned
  }
  return done;
}

// Only local disks: over a network or through a user-space file system
// each such write waits for the far end, and would cost far more than the
// copy it saves.
bool onLocalDisk(int fd) {
  constexpr unsigned long kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E;
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return false;
  const auto type = static_cast<unsigned long>(system.f_type);
  return type == kExt4 || type == kXfs || type == kBtrfs;
}

}  // namespace

bool FileInProgress::bypassCache() {
  const int fd = state_->file.fd.get();
  state_->pastCache = onLocalDisk(fd) && setPastCache(fd, true);
  return state_->pastCache;
}

// Reads, and writes anywhere but at the end, go the ordinary way again.
void FileInProgress::endPastCache() const {
  if (state_->pastCache && setPastCache(state_->file.fd.get(), false)) state_->pastCache = false;
}

// The aligned start of `bytes` goes past the cache while that works; what
// is left, or what such a write refused for any reason, goes the ordinary
// way, so that a full disk or a size limit is reported as it always is.
std::expected<void, std::string> FileInProgress::append(std::string_view bytes) {
  const int fd = state_->file.fd.get();
  std::string_view left = bytes;
  if (state_->pastCache) {
    left.remove_prefix(writePastCache(fd, bytes, state_->written));
    // The flag would refuse what is left unaligned.
    if (!left.empty() && setPastCache(fd, false)) state_->pastCache = false;
  }
  if (auto done = writeAllTo(fd, state_->target.path, left); !done) return done;
  state_->written += bytes.size();
  return {};
}

std::expected<void, std::string> FileInProgress::writeAt(std::size_t offset, std::string_view bytes) {
  endPastCache();
  const int fd = state_->file.fd.get();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(systemError("write", state_->target.path, errno));
    if (put == 0) return std::unexpected(systemError("write", state_->target.path, ENOSPC));
    done += static_cast<std::size_t>(put);
  }
  state_->written = std::max(state_->written, offset + bytes.size());
  if (::lseek(fd, static_cast<off_t>(state_->written), SEEK_SET) < 0) {
    return std::unexpected(systemError("seek", state_->target.path, errno));
  }
  return {};
}

std::expected<FileContents, std::string> FileInProgress::contents() const {
  endPastCache();
  return FileContents::map(state_->file.fd.get(), state_->written, /*populate=*/false);
}

std::expected<void, std::string> FileInProgress::readBack(std::span<std::uint8_t> out) const {
  endPastCache();
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got = ::pread(state_->file.fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(systemError("read", state_->target.path, errno));
    // Only its owner, through /proc, can have cut it short.
    if (got == 0) return std::unexpected("the content of " + state_->target.path + " changed while it was written");
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<void, std::string> FileInProgress::aimAt(const std::string& name, const WriteOptions& options) {
  Target& target = state_->target;
  const std::string path = joinPath(target.dirPath, name);
  if (name.empty() || name.find('/') != std::string::npos) return std::unexpected(systemError("create", path, EINVAL));
  target.path = path;
  target.name = name;
  const auto finalMode = finalModeFor(target, options.mode, options.newFileBits, options.limit.bits());
  if (!finalMode) {
    discard(target, state_->file);
    return std::unexpected(finalMode.error());
  }
  state_->finalMode = *finalMode;
  state_->options = options;
  return giveFinalBits();
}

std::expected<void, std::string> FileInProgress::giveFinalBits() {
  if (!state_->finalMode) return std::unexpected("no name was given to " + state_->target.path);
  if (state_->finalBits) return {};
  if (auto given = applyFinalBits(state_->target, state_->file, *state_->finalMode, state_->options); !given) {
    return given;
  }
  state_->finalBits = true;
  return {};
}

std::expected<void, std::string> FileInProgress::complete() {
  if (auto given = giveFinalBits(); !given) return given;
  return putComplete(state_->target, state_->file, state_->written, state_->options);
}

std::expected<void, std::string> writeFileIn(const Descriptor& dir, const std::string& dirPath,
                                             const std::string& name, std::string_view bytes,
                                             const WriteOptions& options, const FileSystemSeams& seams) {
  auto file = FileInProgress::beginAt(dir, dirPath, name, options, seams);
  if (!file) return std::unexpected(file.error());
  if (auto appended = file->append(bytes); !appended) return appended;
  return file->complete();
}

}  // namespace nft
