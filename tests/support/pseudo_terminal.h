#pragma once

#include <string>

namespace nft::testing {

/// A pseudo-terminal in raw mode (bytes pass as written, "\n" stays "\n"),
/// for what a program does only when it writes to a terminal.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  /// The terminal's end that a program writes to; -1 if none could be made.
  int terminal() const { return terminal_; }
  /// Everything written to the terminal since the last call. Waits for a
  /// mark it writes after that, so that nothing still on its way is missed.
  std::string written();

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

}  // namespace nft::testing
