#pragma once

#include <functional>

namespace nft {

/// What a test may vary in how files are written, inputs opened and
/// directories made, handed in to each call that does so. A real run
/// passes nothing and gets the defaults: the system as it is, and no hook.
struct FileSystemSeams {
  /// Files are written as on a file system without O_TMPFILE: under a
  /// random name from the start.
  bool namedTemporaries = false;
  /// Called each time a file being written has been created and before its
  /// bytes go in, so that a test can rename or replace its directory then.
  std::function<void()> afterTemporaryCreated{};
  /// Inputs are opened as on a system without /proc.
  bool withoutProc = false;
  /// Called each time an input's name has been looked up and before the
  /// file is opened for reading, so that a test can swap what stands there.
  std::function<void()> afterInputLookup{};
  /// Called each time createDirectories is about to make a directory it
  /// found missing, so that a test can make one there first.
  std::function<void()> beforeDirectoryMade{};
  /// Called each time createDirectories has made a directory and before it
  /// opens it, so that a test can put another one in its place.
  std::function<void()> afterDirectoryMade{};
};

}  // namespace nft
