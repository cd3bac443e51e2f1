#pragma once

#include <csignal>
#include <string_view>
#include <vector>

namespace nft {

/// Paths that must not outlive an interrupted or failed run: temporary
/// files while they carry a name, and what the chain builder has created
/// so far. Each entry keeps a descriptor of its parent directory, so that
/// a signal handler can remove it with one async-signal-safe call, and the
/// name it had there.
///
/// Fixed-size and lock-free: the program has one thread, and a signal
/// handler may read the table at any moment.
class RemovalRegistry {
 public:
  /// Registers `path` (a file, or a directory when `isDirectory`) for
  /// removal; returns the entry's handle, or -1 when the table is full or
  /// the parent directory cannot be opened.
  static int add(std::string_view path, bool isDirectory = false);
  /// Removes the entry's path now and forgets it.
  static void removeNow(int handle);
  /// Forgets the entry without removing anything: the path is for keeping.
  static void keep(int handle);

  /// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove
  /// every registered path (newest first), then let the signal take its
  /// usual effect. Called once by each program's entry.
  static void removeOnInterrupt();
};

/// Holds back SIGINT, SIGTERM, SIGHUP and SIGPIPE for its lifetime, so
/// that a step and its registration happen together or not at all.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

/// What one run has created: removed, newest first, unless the run keeps it.
class CreatedPaths {
 public:
  CreatedPaths() = default;
  CreatedPaths(const CreatedPaths&) = delete;
  CreatedPaths& operator=(const CreatedPaths&) = delete;
  ~CreatedPaths() { removeAll(); }

  /// Takes over a handle from RemovalRegistry::add; false if it is -1.
  bool adopt(int handle);
  void removeAll();
  void keepAll();

 private:
  std::vector<int> handles_;
};

}  // namespace nft
