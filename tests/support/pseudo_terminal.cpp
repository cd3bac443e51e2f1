#include "support/pseudo_terminal.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace nft::testing {

namespace {

// Written after what the program wrote; nothing the tests print holds it.
constexpr std::string_view kMark = "\x01<end of output>\x01";

}  // namespace

PseudoTerminal::PseudoTerminal() {
  // The terminal a test stands for can erase a line, whatever terminal (or
  // none, or TERM=dumb) runs the tests.
  ::setenv("TERM", "xterm", 1);
  controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
  const char* name = ::ptsname(controller_);
  if (name == nullptr) return;
  terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (terminal_ < 0 || ::tcgetattr(terminal_, &mode) != 0) return;
  ::cfmakeraw(&mode);
  ::tcsetattr(terminal_, TCSANOW, &mode);
}

PseudoTerminal::~PseudoTerminal() {
  if (terminal_ >= 0) ::close(terminal_);
  if (controller_ >= 0) ::close(controller_);
}

std::string PseudoTerminal::written() {
  if (::write(terminal_, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size())) return "(no mark)";
  std::string bytes;
  while (!bytes.ends_with(kMark)) {
    // A bound so that a lost byte fails the test instead of hanging it.
    pollfd ready{controller_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return bytes + "(timed out)";
    char buffer[4096];
    const ssize_t got = ::read(controller_, buffer, sizeof buffer);
    if (got <= 0) return bytes + "(read failed)";
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  bytes.resize(bytes.size() - kMark.size());
  return bytes;
}

}  // namespace nft::testing
