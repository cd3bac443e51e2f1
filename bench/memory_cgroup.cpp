/*
 * Creates a memory cgroup, runs one program inside it, and samples the program's memory while it
 * runs. create needs root. It takes the v1 layout when its limit file exists, and otherwise takes
 * v2 when the root lists the memory controller. It then makes a directory named after this process
 * and writes the limit and the swap limit. run forks a child that joins the group before exec. The
 * parent polls the child's /proc status until it ends, then reads the group's peak and its
 * oom_kill count. The object owns the directory: moving it hands over the removal, and the
 * destructor removes it.
 */
#include "memory_cgroup.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cgroup_files.h"

namespace bench {

namespace {

// The number after `key` in a "key value" listing, or -1.
long long valueAfter(const std::string& text, const std::string& key) {
  // The first line that begins with `key` wins, and atoll skips leading blanks and stops at the
  // first non-digit: "RssAnon:\t  1234 kB" with key "RssAnon:" gives 1234.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace

// The whole remainder after the digits must be exactly one unit letter in either case. "256M"
// gives 256 << 20 = 268435456, while "1.5G", "10MB", "0" and "-4K" each give -1.
long long parseSize(const std::string& text) {
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || number <= 0) return -1;
  const std::string unit = end;
  if (unit.empty()) return number;
  if (unit == "K" || unit == "k") return number << 10;
  if (unit == "M" || unit == "m") return number << 20;
  if (unit == "G" || unit == "g") return number << 30;
  return -1;
}

std::optional<MemoryCgroup> MemoryCgroup::create(long long limitBytes, std::string& why) {
  if (::geteuid() != 0) {
    why = "a memory cgroup needs root";
    return std::nullopt;
  }
  // The process id in the name keeps benches that run at the same time from sharing a group.
  const std::string name = "nft_bench_" + std::to_string(::getpid());
  const std::string limit = std::to_string(limitBytes);
  // Where each version keeps the group, its limit, and the limit of swap
  // (none here; the group gets none either where the kernel counts it).
  struct Layout {
    std::string dir, limitFile, swapFile, swapLimit;
    bool v2;
  };
  std::optional<Layout> layout;
  if (exists("/sys/fs/cgroup/memory/memory.limit_in_bytes")) {
    // On v1, memsw counts memory plus swap, so giving it the same value as the plain limit leaves
    // no room for swap.
    layout = Layout{"/sys/fs/cgroup/memory/" + name, "memory.limit_in_bytes", "memory.memsw.limit_in_bytes", limit, false};
  } else if (readText("/sys/fs/cgroup/cgroup.controllers").find("memory") != std::string::npos) {
    // Enabling the controller for the root's children is what makes memory.max appear in the new
    // group. The result is ignored, since the controller may already be enabled.
    writeText("/sys/fs/cgroup/cgroup.subtree_control", "+memory");
    layout = Layout{"/sys/fs/cgroup/" + name, "memory.max", "memory.swap.max", "0", true};
  } else {
    why = "no memory cgroup controller on this machine";
    return std::nullopt;
  }
  // mkdir fails when a group of this name is left over, and the leftover is not reused.
  if (::mkdir(layout->dir.c_str(), 0755) != 0) {
    why = "cannot make " + layout->dir;
    return std::nullopt;
  }
  // The object exists before the limit is written, so that returning nothing on failure still
  // removes the directory through the destructor.
  MemoryCgroup group(layout->dir, layout->v2);
  if (!writeText(layout->dir + "/" + layout->limitFile, limit)) {
    why = "cannot set the limit of " + layout->dir;
    return std::nullopt;
  }
  // Unchecked, so a kernel without the swap file still yields a usable group.
  writeText(layout->dir + "/" + layout->swapFile, layout->swapLimit);
  return group;
}

// Clearing the source leaves exactly one object that removes the group.
MemoryCgroup::MemoryCgroup(MemoryCgroup&& other) noexcept : dir_(std::move(other.dir_)), v2_(other.v2_) {
  other.dir_.clear();
}

MemoryCgroup::~MemoryCgroup() {
  // rmdir fails while any process is still in the group; the failure is ignored.
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

LimitedRun MemoryCgroup::run(const std::vector<std::string>& args) {
  LimitedRun result;
  // Missing files or lines give -1, which is counted as 0. The count taken after the run, minus
  // this one, is the number of kills during the run.
  const long oomBefore = std::max(0LL, valueAfter(readText(dir_ + (v2_ ? "/memory.events" : "/memory.oom_control")), "oom_kill "));
  // Writing 0 resets the v1 peak, so the peak read afterwards covers this run only.
  if (!v2_) writeText(dir_ + "/memory.max_usage_in_bytes", "0");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Into the group before the program starts, so that all it holds counts.
    if (!writeText(dir_ + "/cgroup.procs", std::to_string(::getpid()))) _exit(126);
    // Only standard output goes to /dev/null; standard error stays with the bench.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // 126 means joining the group failed and 127 means exec failed; both show up in `ending` as a
    // status.
    _exit(127);
  }
  const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
  int status = 0;
  // Polls every 2 ms, so a spike shorter than the interval can be missed. A status read that lacks
  // the fields gives -1, which never beats the running peaks.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    const std::string text = readText(statusPath);
    // Until it runs the program, the child is a copy of this process, whose
    // memory is not the program's.
    if (text.find("Name:\tchain_bench") == std::string::npos) {
      result.peakAnonKiB = std::max(result.peakAnonKiB, static_cast<long>(valueAfter(text, "RssAnon:")));
      result.peakFileKiB = std::max(result.peakFileKiB, static_cast<long>(valueAfter(text, "RssFile:")));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.ending = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                    : "killed by signal " + std::to_string(WTERMSIG(status));
  const std::string peakFile = dir_ + (v2_ ? "/memory.peak" : "/memory.max_usage_in_bytes");
  // Without a peak file, groupPeakBytes keeps its -1.
  if (exists(peakFile)) result.groupPeakBytes = std::atoll(readText(peakFile).c_str());
  const long oomAfter = std::max(0LL, valueAfter(readText(dir_ + (v2_ ? "/memory.events" : "/memory.oom_control")), "oom_kill "));
  result.oomKills = oomAfter - oomBefore;
  return result;
}

}  // namespace bench
