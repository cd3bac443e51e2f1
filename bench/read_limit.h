#pragma once

// Makes the disk slower for the bench: a block-I/O cgroup (v1 or v2,
// whichever the machine has; root only) whose reads from the disk that
// holds a directory are throttled, which this process enters around the
// runs it times, so that a cold cache costs what it would on a slower disk.

#include <optional>
#include <string>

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

  /// This process, and what it starts from now on, read under the limit.
  bool enter() const;
  /// Back to reading freely.
  bool leave() const;
  const std::string& device() const { return device_; }

 private:
  ReadLimit(std::string dir, std::string root, std::string device)
      : dir_(std::move(dir)), root_(std::move(root)), device_(std::move(device)) {}
  std::string dir_;     // the group
  std::string root_;    // the hierarchy's root group, to leave to
  std::string device_;  // "MAJOR:MINOR" of the whole disk
};

}  // namespace bench
