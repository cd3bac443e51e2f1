#pragma once

#include <csignal>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace nft {

/// Files and directories that must not outlive an interrupted or failed
/// run: temporary files while they carry a name, and what the chain builder
/// has created so far. Each entry keeps its own descriptor of the directory
/// the file was created in, the name it was given there, what it is (device
/// and inode) and which process made it, so that removing it needs one
/// async-signal-safe call, never a path looked up again: a directory renamed
/// or replaced meanwhile cannot redirect the removal. Only the process that
/// made an entry removes it (a forked child never removes its parent's
/// files), and only while the name still stands for what was made.
///
/// Lock-free, since a signal handler may read the table at any moment. Only
/// the main thread changes the table, and only it ever runs the handler:
/// the worker threads (the digests taken beside the run, the writing of
/// the restored images' pieces, a clear image written beside the next) are
/// started while the main thread holds these signals back (InterruptsHeld),
/// inherit that mask and never lift it, so the system delivers every such
/// signal to the main thread. An entry is filled before it is published
/// and withdrawn before it is emptied, and a step that makes a file holds
/// the signals until its entry is in, so a handler that breaks into the
/// main thread sees every entry whole or not at all. The table grows in
/// chunks allocated outside any handler and published whole, so it holds as
/// many entries as a run makes.
class RemovalRegistry {
 public:
  /// Registers `name` in the directory open as `dirFd`, where the caller
  /// has just created `made` (a file or a directory, as fstat saw it), for
  /// removal. Returns the entry's handle, or -1 when no memory or no
  /// descriptor is left for it.
  static int add(int dirFd, std::string_view name, const struct stat& made);
  /// Removes the entry's file now and forgets it.
  static void removeNow(int handle);
  /// Forgets the entry without removing anything: the file is for keeping.
  static void keep(int handle);

  /// Installs handlers that remove every registered file and directory
  /// (newest first), then let the signal take its usual effect, for every
  /// signal that ends the process and can be caught: SIGINT, SIGTERM,
  /// SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
  /// SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals;
  /// not SIGXFSZ, which the programs ignore, nor the signals of a fault of
  /// their own (SIGSEGV, SIGBUS, ...). A signal that is ignored, or already
  /// has a handler, is left as it is. Called once by each program's entry.
  static void removeOnInterrupt();
};

/// Holds back, in the calling thread, every signal whose handler
/// removeOnInterrupt installs, for its lifetime, so that a step and its
/// registration happen together or not at all.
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
