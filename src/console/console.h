#pragma once

#include <string>
#include <string_view>

namespace nft {

/// Where the program's lines go. Each call is one write(2) of the whole
/// text, with no user-space buffering, so that progress on standard output
/// and a report on standard error interleave in the order they happened.
class Console {
 public:
  /// The process's standard output and standard error.
  Console() = default;
  /// Any two open descriptors; tests hand in files they read back.
  Console(int outFd, int errFd) : outFd_(outFd), errFd_(errFd) {}

  /// Writes `text` exactly as given to standard output.
  void print(std::string_view text) const;
  /// Writes `text` and one line feed to standard output.
  void printLine(std::string_view text) const;
  /// Writes `text` exactly as given to standard error.
  void printError(std::string_view text) const;

  /// The reason the first failed write to standard output failed (an errno
  /// value), or 0 while every line has gone out. The run goes on regardless:
  /// the images matter more than the narration, and the driver reports the
  /// loss at the end.
  int outputError() const { return outputError_; }

 private:
  int outFd_ = 1;
  int errFd_ = 2;
  mutable int outputError_ = 0;
};

/// The line a program adds to standard error when its standard output was
/// lost ("PROGRAM: write error on standard output: REASON"), or "" when
/// nothing was lost.
std::string lostOutputReport(const Console& console, std::string_view program);

}  // namespace nft
