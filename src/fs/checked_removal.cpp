#include "fs/checked_removal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/file_contents.h"

namespace nft {

bool removeIfProvenWrong(const Descriptor& dir, const std::string& name,
                         const std::function<bool(std::string_view)>& isWrong) {
  // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO from holding the run.
  const Descriptor file(
      ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened{};
  if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  const auto bytes = FileContents::map(file.get(), static_cast<std::size_t>(opened.st_size), /*populate=*/false);
  if (!bytes || !isWrong(bytes->view()) || !bytes->intact()) return false;
  struct stat named{};
  if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return false;
  return ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

std::expected<bool, int> removeRegularFile(const Descriptor& dir, const std::string& name) {
  struct stat status{};
  if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::expected<bool, int>(false) : std::unexpected(errno);
  }
  if (!S_ISREG(status.st_mode)) return false;
  // Whatever is swapped in meanwhile, unlinkat without AT_REMOVEDIR follows
  // no link and removes no directory: at worst it takes away a name that
  // whoever swapped it in could take away too.
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
    return errno == ENOENT ? std::expected<bool, int>(false) : std::unexpected(errno);
  }
  return true;
}

}  // namespace nft
