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
  Console() : Console(1, 2) {}
  /// Any two open descriptors; tests hand in files they read back.
  Console(int outFd, int errFd);

  /// Writes `text` exactly as given to standard output.
  void print(std::string_view text) const;
  /// Writes `text` and one line feed to standard output.
  void printLine(std::string_view text) const;
  /// Writes `text` exactly as given to standard error.
  void printError(std::string_view text) const;

  /// Whether a progress line can be shown: only where standard error is a
  /// terminal, which a person watches, and one that can erase a line (not
  /// TERM=dumb); a file or a pipe never gets one.
  bool showsProgress() const { return errIsTerminal_; }
  /// Shows `text` (part of one line, no line feed) as the progress line on
  /// standard error, in place of the one shown before; nothing unless
  /// showsProgress(). The next line printed on either stream erases it
  /// first ("\r", then "\033[K" to clear to the line's end), so that no
  /// line is ever mixed with it, and standard output's bytes stay the same.
  void showProgress(std::string_view text) const;

  /// The reason the first failed write to standard output failed (an errno
  /// value), or 0 while every line has gone out. The run goes on regardless:
  /// the images matter more than the narration, and the driver reports the
  /// loss at the end.
  int outputError() const { return outputError_; }

 private:
  void eraseProgress() const;

  int outFd_ = 1;
  int errFd_ = 2;
  bool errIsTerminal_ = false;
  mutable int outputError_ = 0;
  mutable bool progressShown_ = false;  // a progress line stands on the terminal
};

/// The line a program adds to standard error when its standard output was
/// lost ("PROGRAM: write error on standard output: REASON"), or "" when
/// nothing was lost.
std::string lostOutputReport(const Console& console, std::string_view program);

}  // namespace nft
