#include "console/console.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fs/write_all.h"

namespace nft {

std::string lostOutputReport(const Console& console, std::string_view program) {
  if (console.outputError() == 0) return "";
  return std::string(program) + ": write error on standard output: " + std::strerror(console.outputError()) + "\n";
}

namespace {

// Back to the start of the line, and clear it to its end.
constexpr std::string_view kEraseLine = "\r\033[K";

// A terminal that can erase a line: TERM=dumb says it cannot, and would
// show the escape as text.
bool canEraseLines(int fd) {
  if (::isatty(fd) != 1) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace

Console::Console(int outFd, int errFd) : outFd_(outFd), errFd_(errFd), errIsTerminal_(canEraseLines(errFd)) {}

void Console::showProgress(std::string_view text) const {
  if (!errIsTerminal_) return;
  std::string line;
  line.reserve(text.size() + kEraseLine.size() + 1);
  // Written over the line before, then cleared past its end, in one write:
  // the terminal never shows a blank line between the two.
  line.push_back('\r');
  line.append(text);
  line.append(kEraseLine.substr(1));
  writeAll(errFd_, line);
  progressShown_ = true;
}

void Console::eraseProgress() const {
  if (!progressShown_) return;
  writeAll(errFd_, kEraseLine);
  progressShown_ = false;
}

void Console::print(std::string_view text) const {
  eraseProgress();
  const int error = writeAll(outFd_, text);
  if (outputError_ == 0) outputError_ = error;
}

void Console::printLine(std::string_view text) const {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  print(line);
}

void Console::printError(std::string_view text) const {
  if (!progressShown_) {
    writeAll(errFd_, text);
    return;
  }
  // The erasing and the line in one write, as every line is one.
  std::string line(kEraseLine);
  line.append(text);
  writeAll(errFd_, line);
  progressShown_ = false;
}

}  // namespace nft
