#include "fs/safe_write.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/disk.h"

namespace nft {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr int kTemporaryNameAttempts = 100;

struct TemporaryFile {
  std::string path;
  int fd;
};

std::string temporaryPathFor(const std::string& path, int attempt) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".tmp." +
         std::to_string(::getpid()) + "." + std::to_string(attempt);
}

// Created with O_EXCL so that a leftover or someone else's file is never reused.
std::expected<TemporaryFile, std::string> createTemporaryBeside(const std::string& path) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string candidate = temporaryPathFor(path, attempt);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) return TemporaryFile{std::move(candidate), fd};
    if (errno != EEXIST) return std::unexpected(systemError("open", candidate, errno));
  }
  return std::unexpected(systemError("open", temporaryPathFor(path, 0), EEXIST));
}

std::expected<void, std::string> writeAll(const TemporaryFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("write", file.path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// An existing file keeps its permission bits when its content is replaced.
std::expected<void, std::string> keepExistingMode(const TemporaryFile& file,
                                                  const std::string& path) {
  struct stat existing{};
  if (::stat(path.c_str(), &existing) != 0) return {};
  if (::fchmod(file.fd, existing.st_mode & 07777) != 0) {
    return std::unexpected(systemError("chmod", file.path, errno));
  }
  return {};
}

std::expected<void, std::string> fillAndClose(TemporaryFile& file, const std::string& path,
                                              std::string_view bytes) {
  auto written = writeAll(file, bytes);
  if (written) written = keepExistingMode(file, path);
  const int closed = ::close(file.fd);
  file.fd = -1;
  if (!written) return written;
  if (closed != 0) return std::unexpected(systemError("close", file.path, errno));
  return {};
}

// Replacing by rename needs no write access to the file itself; a file its
// owner made read-only is still not ours to replace.
std::expected<void, std::string> checkWritableIfExists(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    return std::unexpected(systemError("open", path, errno));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> replaceFileContents(const std::string& path, std::string_view bytes,
                                                     const std::function<bool()>& stillValid) {
  if (auto writable = checkWritableIfExists(path); !writable) return writable;
  auto temporary = createTemporaryBeside(path);
  if (!temporary) return std::unexpected(temporary.error());

  auto done = fillAndClose(*temporary, path, bytes);
  if (done && stillValid && !stillValid()) {
    done = std::unexpected("the content of " + path + " changed while it was written");
  }
  if (done && ::rename(temporary->path.c_str(), path.c_str()) != 0) {
    done = std::unexpected(systemError("rename", path, errno));
  }
  if (!done) ::unlink(temporary->path.c_str());
  return done;
}

}  // namespace nft
