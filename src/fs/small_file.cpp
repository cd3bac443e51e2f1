#include "fs/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "fs/disk.h"
#include "fs/open_input.h"

namespace nft {

namespace {

std::string tooLarge(const std::string& operation, const std::string& path, std::size_t maxBytes) {
  return operation + " " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
}

std::expected<std::string, std::string> readSmall(const std::expected<OpenInput, std::string>& input,
                                                  const std::string& path, std::size_t maxBytes) {
  if (!input) return std::unexpected(input.error());
  if (static_cast<std::size_t>(input->status.st_size) > maxBytes) return std::unexpected(tooLarge("open", path, maxBytes));

  // A "regular file" that has nothing to give yet (/proc/kmsg) must not
  // hold the run up: reads that would wait fail instead.
  ::fcntl(input->fd.get(), F_SETFL, ::fcntl(input->fd.get(), F_GETFL) | O_NONBLOCK);
  // One byte more than allowed tells a file that grew since it was looked at.
  std::string content(maxBytes + 1, '\0');
  std::size_t used = 0;
  while (used < content.size()) {
    const ssize_t n = ::read(input->fd.get(), content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(systemError("read", path, errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > maxBytes) return std::unexpected(tooLarge("read", path, maxBytes));
  content.resize(used);
  return content;
}

}  // namespace

std::expected<std::string, std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes) {
  return readSmall(openInput(path, InputKind::kRegularFile, LinkAtName::kRefuse), path, maxBytes);
}

std::expected<std::string, std::string> readSmallRegularFileIn(const Descriptor& dir, const std::string& name,
                                                               const std::string& path, std::size_t maxBytes) {
  return readSmall(openInputIn(dir, name, path, InputKind::kRegularFile, LinkAtName::kRefuse), path, maxBytes);
}

}  // namespace nft
