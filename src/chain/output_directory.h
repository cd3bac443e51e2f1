#pragma once

#include <expected>
#include <optional>
#include <string>

#include "fs/descriptor.h"
#include "fs/file_system_seams.h"

namespace nft {

/// The directory the restored images go into: made or found once, and held
/// through the run, so that every image goes in through this handle and a
/// name swapped meanwhile cannot redirect one.
class OutputDirectory {
 public:
  /// Makes `shown` (as the user gave it; cleaned by text, so that ".."
  /// never walks back through a link) or finds it, or says why not;
  /// `seams` are what a test varies in making it.
  static std::expected<OutputDirectory, std::string> open(const std::string& shown, const FileSystemSeams& seams);

  const Descriptor& handle() const { return handle_; }
  /// The path cleaned by text, for the system.
  const std::string& path() const { return path_; }
  /// The path as the user gave it, for messages.
  const std::string& shown() const { return shown_; }

  /// What to tell the user when the path no longer leads to this directory:
  /// the images go in through the handle whatever happens to the path, and
  /// the user would look for the `saved` images written so far in the
  /// wrong place. Nothing while it does.
  std::optional<std::string> moved(int saved) const;

 private:
  OutputDirectory(std::string shown, std::string path, Descriptor handle)
      : shown_(std::move(shown)), path_(std::move(path)), handle_(std::move(handle)) {}

  std::string shown_;
  std::string path_;
  Descriptor handle_;
};

}  // namespace nft
