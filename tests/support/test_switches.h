#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fs/safe_write_for_testing.h"

namespace nft::testing {

/// Turns one of the program's test switches for as long as it lives, and
/// turns it back when it goes, however the test leaves: a failed assertion
/// never leaves a switch on for the tests after it. Made by the functions
/// below: `const auto named = namedTemporaries();`.
template <typename Value>
class Switched {
 public:
  Switched(void (*set)(Value), Value on, Value off) : set_(set), off_(std::move(off)) { set_(std::move(on)); }
  ~Switched() { set_(std::move(off_)); }
  Switched(const Switched&) = delete;
  Switched& operator=(const Switched&) = delete;

 private:
  void (*set_)(Value);
  Value off_;
};

using Hook = std::function<void()>;

/// Files written as on a file system without O_TMPFILE.
inline Switched<bool> namedTemporaries(bool on = true) { return {useNamedTemporariesForTesting, on, false}; }
/// `hook` called as each file being written is created.
inline Switched<Hook> afterTemporaryCreated(Hook hook) { return {afterTemporaryCreatedForTesting, std::move(hook), {}}; }

}  // namespace nft::testing
