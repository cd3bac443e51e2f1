/*
 * Writes text straight to two descriptors through writeAll, which calls write again until every
 * byte is out. print keeps the first error standard output met, while printError drops any error
 * on standard error.
 */
#include "cli/console.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace nft {

namespace {

// Writes all of `text`; returns 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write is not an error; the rest goes out on the next pass.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

std::string lostOutputReport(const Console& console, std::string_view program) {
  if (console.outputError() == 0) return "";
  return std::string(program) + ": write error on standard output: " + std::strerror(console.outputError()) + "\n";
}

void Console::print(std::string_view text) const {
  const int error = writeAll(outFd_, text);
  // Only the first failure is kept, and a later success does not clear it.
  if (outputError_ == 0) outputError_ = error;
}

void Console::printLine(std::string_view text) const {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  print(line);
}

void Console::printError(std::string_view text) const { writeAll(errFd_, text); }

}  // namespace nft
