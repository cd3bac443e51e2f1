#include "fs/removal_registry.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace nft {

namespace {

struct Entry {
  volatile std::sig_atomic_t used = 0;  // set last when filling, cleared first when freeing
  int dirFd = -1;
  bool isDirectory = false;
  char name[NAME_MAX + 1] = {};
};

// Enough for the builder: a few directories, the described original, six
// block files and the one temporary file being written.
constexpr int kMaxEntries = 32;
Entry gEntries[kMaxEntries];

void removeEntry(const Entry& entry) {
  ::unlinkat(entry.dirFd, entry.name, entry.isDirectory ? AT_REMOVEDIR : 0);
}

void release(Entry& entry) {
  entry.used = 0;
  ::close(entry.dirFd);
  entry.dirFd = -1;
}

// Only async-signal-safe calls: unlinkat, signal, raise.
void onInterrupt(int signal) {
  for (int i = kMaxEntries - 1; i >= 0; --i) {
    if (gEntries[i].used) removeEntry(gEntries[i]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, signal);
  return set;
}

}  // namespace

int RemovalRegistry::add(std::string_view path, bool isDirectory) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string parent = ".";
  if (slash == 0) parent = "/";
  if (slash != std::string_view::npos && slash > 0) parent.assign(path.data(), slash);
  if (name.empty() || name.size() > NAME_MAX || name == "." || name == "..") return -1;

  for (int i = 0; i < kMaxEntries; ++i) {
    Entry& entry = gEntries[i];
    if (entry.used) continue;
    entry.dirFd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (entry.dirFd < 0) return -1;
    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = '\0';
    entry.isDirectory = isDirectory;
    entry.used = 1;
    return i;
  }
  return -1;
}

void RemovalRegistry::removeNow(int handle) {
  if (handle < 0 || handle >= kMaxEntries || !gEntries[handle].used) return;
  removeEntry(gEntries[handle]);
  release(gEntries[handle]);
}

void RemovalRegistry::keep(int handle) {
  if (handle < 0 || handle >= kMaxEntries || !gEntries[handle].used) return;
  release(gEntries[handle]);
}

void RemovalRegistry::removeOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_mask = interruptSignals();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction previous {};
    // A signal ignored when we started (nohup, a shell's background job) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

InterruptsHeld::InterruptsHeld() {
  const sigset_t held = interruptSignals();
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool CreatedPaths::adopt(int handle) {
  if (handle < 0) return false;
  handles_.push_back(handle);
  return true;
}

void CreatedPaths::removeAll() {
  for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) RemovalRegistry::removeNow(*it);
  handles_.clear();
}

void CreatedPaths::keepAll() {
  for (const int handle : handles_) RemovalRegistry::keep(handle);
  handles_.clear();
}

}  // namespace nft
