#pragma once

// Runs a program inside a memory cgroup of its own (cgroup v1 or v2,
// whichever the machine has; root only), and reports how much anonymous
// and file-backed memory it held at its peak.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct LimitedRun {
  bool exitedZero = false;
  std::string ending;          // "status N" or "killed by signal N"
  double seconds = 0;
  long peakAnonKiB = 0;        // sampled from /proc/PID/status every few milliseconds
  long peakFileKiB = 0;
  long long groupPeakBytes = -1;  // the cgroup's own peak (page cache included), where it keeps one
  long oomKills = 0;
};

class MemoryCgroup {
 public:
  /// A new cgroup limited to `limitBytes`, or nothing, with the reason in `why`.
  static std::optional<MemoryCgroup> create(long long limitBytes, std::string& why);
  MemoryCgroup(MemoryCgroup&& other) noexcept;
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;
  ~MemoryCgroup();

  /// Runs `args` in the cgroup, standard output to /dev/null.
  LimitedRun run(const std::vector<std::string>& args);
  std::string version() const { return v2_ ? "cgroup v2" : "cgroup v1"; }

 private:
  MemoryCgroup(std::string dir, bool v2) : dir_(std::move(dir)), v2_(v2) {}
  std::string dir_;
  bool v2_ = false;
};

/// "256M", "1G", "300000000" in bytes; -1 when it is none of these.
long long parseSize(const std::string& text);

}  // namespace bench
