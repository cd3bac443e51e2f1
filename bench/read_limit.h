#pragma once

// Makes the disk slower for the bench: a block-I/O cgroup (v1 or v2,
// whichever the machine has; root only) whose reads from the disk that
// holds a directory are throttled, which the programs it times start in,
// so that a cold cache costs what it would on a slower disk. The bench
// itself stays where it is.

#include <optional>
#include <string>
#include <vector>

namespace bench {

class ReadLimit {
 public:
  /// Reads from the disk holding `dir` at most `bytesPerSecond`, or nothing,
  /// with the reason in `why`.
  static std::optional<ReadLimit> create(const std::string& dir, long long bytesPerSecond, std::string& why);
  ReadLimit(ReadLimit&& other) noexcept;
  ReadLimit(const ReadLimit&) = delete;
  ReadLimit& operator=(const ReadLimit&) = delete;
  ~ReadLimit();

  /// `args` as a command that moves itself into the group, then runs them.
  std::vector<std::string> wrap(const std::vector<std::string>& args) const;
  const std::string& device() const { return device_; }

 private:
  ReadLimit(std::string dir, std::string device) : dir_(std::move(dir)), device_(std::move(device)) {}
  std::string dir_;     // the group
  std::string device_;  // "MAJOR:MINOR" of the whole disk
};

}  // namespace bench
