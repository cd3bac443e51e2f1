#include "fs/removal_registry.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace nft {

namespace {

struct Entry {
  std::atomic<bool> used{false};  // set last when filling, cleared first when freeing
  int dirFd = -1;
  pid_t owner = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool isDirectory = false;
  char name[NAME_MAX + 1] = {};
};

// A directory the builder creates at each level of a deep path takes an
// entry of its own, so the table grows by chunks: each one is allocated
// and filled outside any handler, then published with a release store, and
// a handler walks only what has been published. Chunks are never freed.
constexpr int kEntriesPerChunk = 32;

struct Chunk {
  Entry entries[kEntriesPerChunk];
  std::atomic<Chunk*> next{nullptr};
};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<Chunk*>::is_always_lock_free,
              "a signal handler reads these");

Chunk gFirstChunk;

// The entry of `handle` in the chunks published so far, used or not.
Entry* slotOf(int handle) {
  if (handle < 0) return nullptr;
  Chunk* chunk = &gFirstChunk;
  for (int skip = handle / kEntriesPerChunk; skip > 0 && chunk != nullptr; --skip) {
    chunk = chunk->next.load(std::memory_order_acquire);
  }
  return chunk == nullptr ? nullptr : &chunk->entries[handle % kEntriesPerChunk];
}

Entry* usedEntry(int handle) {
  Entry* entry = slotOf(handle);
  return entry != nullptr && entry->used.load(std::memory_order_acquire) ? entry : nullptr;
}

// The handle of a free entry, the table grown by a chunk if it is full; -1
// when no memory is left for that.
int freeHandle() {
  int base = 0;
  for (Chunk* chunk = &gFirstChunk;; chunk = chunk->next.load(std::memory_order_acquire)) {
    for (int i = 0; i < kEntriesPerChunk; ++i) {
      if (!chunk->entries[i].used.load(std::memory_order_acquire)) return base + i;
    }
    base += kEntriesPerChunk;
    if (chunk->next.load(std::memory_order_acquire) == nullptr) {
      Chunk* grown = new (std::nothrow) Chunk;
      if (grown == nullptr) return -1;
      chunk->next.store(grown, std::memory_order_release);
    }
  }
}

// Only async-signal-safe calls: getpid, fstatat, unlinkat.
void removeEntry(const Entry& entry) {
  if (entry.owner != ::getpid()) return;
  struct stat now{};
  if (::fstatat(entry.dirFd, entry.name, &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (now.st_dev != entry.device || now.st_ino != entry.inode) return;  // not what was made
  ::unlinkat(entry.dirFd, entry.name, entry.isDirectory ? AT_REMOVEDIR : 0);
}

void release(Entry& entry) {
  entry.used.store(false, std::memory_order_release);
  ::close(entry.dirFd);
  entry.dirFd = -1;
}

// Newest first, as the entries were taken: the later chunks, then each
// chunk from its end.
void removeFrom(const Chunk& chunk) {
  if (const Chunk* next = chunk.next.load(std::memory_order_acquire)) removeFrom(*next);
  for (int i = kEntriesPerChunk - 1; i >= 0; --i) {
    if (chunk.entries[i].used.load(std::memory_order_acquire)) removeEntry(chunk.entries[i]);
  }
}

void onInterrupt(int signal) {
  removeFrom(gFirstChunk);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Every signal whose default action ends the process and that a handler
// can catch, but for SIGXFSZ, which both programs ignore so that a write
// past the file-size limit fails (EFBIG) and the run cleans up itself, and
// for those that report a fault of the program's own (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), after which its state cannot
// be trusted to say what to remove.
constexpr int kNamedInterrupts[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1,   SIGUSR2,
                                    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT};

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kNamedInterrupts) sigaddset(&set, signal);
  // The real-time signals end the process too; those below SIGRTMIN are the C library's own.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

// Only where the default action stands: a signal ignored when we started
// (nohup, a shell's background job) stays ignored, and a handler something
// else put there first (a profiler's SIGPROF) stays in place.
void catchWhereDefault(int signal, const struct sigaction& action) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0 ||
      previous.sa_handler != SIG_DFL) {
    return;
  }
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

int RemovalRegistry::add(int dirFd, std::string_view name, const struct stat& made) {
  if (name.empty() || name.size() > NAME_MAX || name == "." || name == ".." ||
      name.find('/') != std::string_view::npos) {
    return -1;
  }
  const int handle = freeHandle();
  if (handle < 0) return -1;
  const int ownFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (ownFd < 0) return -1;

  Entry& entry = *slotOf(handle);
  entry.dirFd = ownFd;
  entry.owner = ::getpid();
  entry.device = made.st_dev;
  entry.inode = made.st_ino;
  entry.isDirectory = S_ISDIR(made.st_mode);
  std::memcpy(entry.name, name.data(), name.size());
  entry.name[name.size()] = '\0';
  entry.used.store(true, std::memory_order_release);
  return handle;
}

void RemovalRegistry::removeNow(int handle) {
  Entry* entry = usedEntry(handle);
  if (entry == nullptr) return;
  removeEntry(*entry);
  release(*entry);
}

void RemovalRegistry::keep(int handle) {
  if (Entry* entry = usedEntry(handle)) release(*entry);
}

void RemovalRegistry::removeOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_mask = interruptSignals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&action.sa_mask, signal) == 1) catchWhereDefault(signal, action);
  }
}

// The mask of the calling thread only: sigprocmask is unspecified once a
// process has more than one thread.
InterruptsHeld::InterruptsHeld() {
  const sigset_t held = interruptSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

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
  // All or nothing: an interrupt half way would leave half of what was made.
  InterruptsHeld held;
  for (const int handle : handles_) RemovalRegistry::keep(handle);
  handles_.clear();
}

}  // namespace nft
