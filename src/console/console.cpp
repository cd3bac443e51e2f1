#include "console/console.h"

#include <cstring>
#include <string>

#include "fs/write_all.h"

namespace nft {

std::string lostOutputReport(const Console& console, std::string_view program) {
  if (console.outputError() == 0) return "";
  return std::string(program) + ": write error on standard output: " + std::strerror(console.outputError()) + "\n";
}

void Console::print(std::string_view text) const {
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

void Console::printError(std::string_view text) const { writeAll(errFd_, text); }

}  // namespace nft
