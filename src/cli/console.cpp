#include "cli/console.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace nft {

namespace {

// Writes all of `text`; a console that went away is not worth failing a
// run over, so errors other than interruption are dropped.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void Console::print(std::string_view text) const { writeAll(outFd_, text); }

void Console::printLine(std::string_view text) const {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  writeAll(outFd_, line);
}

void Console::printError(std::string_view text) const { writeAll(errFd_, text); }

}  // namespace nft
