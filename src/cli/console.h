#pragma once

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

 private:
  int outFd_ = 1;
  int errFd_ = 2;
};

}  // namespace nft
