/*
 * Throttles reads from the disk behind a directory for programs that the bench starts. create
 * needs root. It finds the whole disk for the directory, picks the v1 blkio or v2 io layout, makes
 * a group named after this process and writes the per-disk read rate into it. wrap turns a command
 * into a shell that moves itself into the group and then execs the command. The object owns the
 * group directory, which moving hands over and the destructor removes.
 */
#include "read_limit.h"

#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "cgroup_files.h"

namespace bench {

namespace {

// The whole disk that a file system lives on: throttling is set per disk,
// and a partition's own number is not one.
std::optional<std::string> diskHolding(const std::string& dir) {
  struct stat status{};
  // st_dev is the device of the file system that holds the directory.
  if (::stat(dir.c_str(), &status) != 0) return std::nullopt;
  const std::string device = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  const std::string entry = "/sys/dev/block/" + device;
  // A device without a sysfs block entry cannot be throttled, so there is no result.
  if (!exists(entry)) return std::nullopt;
  // A partition's sysfs entry has a `partition` file. The dev file of its parent directory holds
  // the whole disk's "MAJOR:MINOR".
  if (!exists(entry + "/partition")) return device;
  const std::string parent = readText(entry + "/../dev");
  return parent.empty() ? std::nullopt : std::optional<std::string>(parent);
}

}  // namespace

std::optional<ReadLimit> ReadLimit::create(const std::string& dir, long long bytesPerSecond, std::string& why) {
  if (::geteuid() != 0) {
    why = "throttling the disk needs root";
    return std::nullopt;
  }
  const auto device = diskHolding(dir);
  if (!device) {
    why = "no block device holds " + dir;
    return std::nullopt;
  }
  const std::string name = "nft_bench_read_" + std::to_string(::getpid());
  const std::string rate = std::to_string(bytesPerSecond);
  std::string root, file, setting;
  if (exists("/sys/fs/cgroup/blkio/blkio.throttle.read_bps_device")) {
    root = "/sys/fs/cgroup/blkio";
    file = "blkio.throttle.read_bps_device";
    setting = *device + " " + rate;
  } else if ((" " + readText("/sys/fs/cgroup/cgroup.controllers") + " ").find(" io ") != std::string::npos) {
    writeText("/sys/fs/cgroup/cgroup.subtree_control", "+io");
    root = "/sys/fs/cgroup";
    file = "io.max";
    // v2 takes "MAJOR:MINOR rbps=N"; v1 takes "MAJOR:MINOR N".
    setting = *device + " rbps=" + rate;
  } else {
    why = "no block-I/O cgroup controller on this machine";
    return std::nullopt;
  }
  const std::string group = root + "/" + name;
  if (::mkdir(group.c_str(), 0755) != 0) {
    why = "cannot make " + group;
    return std::nullopt;
  }
  // Built before the write, so a failed write still removes the directory.
  ReadLimit limit(group, *device);
  if (!writeText(group + "/" + file, setting)) {
    why = "cannot throttle " + *device + " in " + group;
    return std::nullopt;
  }
  return limit;
}

ReadLimit::ReadLimit(ReadLimit&& other) noexcept : dir_(std::move(other.dir_)), device_(std::move(other.device_)) {
  other.dir_.clear();
}

ReadLimit::~ReadLimit() {
  // Failure is ignored.
  if (!dir_.empty()) ::rmdir(dir_.c_str());  // empty once every program started in it has ended
}

std::vector<std::string> ReadLimit::wrap(const std::vector<std::string>& args) const {
  // The group's path is this bench's own making: no quoting can be needed.
  std::vector<std::string> wrapped = {"sh", "-c", "echo $$ > " + dir_ + "/cgroup.procs && exec \"$@\"", "sh"};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return wrapped;
}

}  // namespace bench
