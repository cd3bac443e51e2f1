#pragma once

#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace nft {

/// Every permission bit a file may have.
inline constexpr mode_t kAnyPermissionBits = 0777;

/// The most a file made from an input may let others do, so that no output
/// is readable by anyone its source shut out. The rule is cp's (no bit the
/// source lacks), made safe against names that someone other than the
/// source's owner put where the input was found.
class PermissionLimit {
 public:
  /// No limit: bytes of no file, or the user's own file (see of()).
  PermissionLimit() = default;

  /// The limit for `file`, found under a name in the directory `dir`,
  /// through a link owned by `linkOwner` when there was one at the name:
  ///  - none for the running user's own file, found at its name (no link)
  ///    in a directory of theirs that nobody else may write to: its bytes
  ///    are theirs to share;
  ///  - the file's own bits where only its owner can have put it there: its
  ///    owner owns the directory and the link, and nobody else may write
  ///    to the directory;
  ///  - else only its owner's bits: whoever else put the name there (a
  ///    link to a root-only file, root's file renamed into another user's
  ///    directory) may not have been able to read it, though its own bits
  ///    say nothing of the directories that kept them out.
  static PermissionLimit of(const struct stat& file, const struct stat& dir, std::optional<uid_t> linkOwner);

  /// The limit of a file made from the bytes of two files: nothing that
  /// either shuts out. Two groups that differ keep only what both allow
  /// everyone, since neither group may see what the other's file held.
  static PermissionLimit narrowest(const PermissionLimit& a, const PermissionLimit& b);
  /// The bits allowed to a file of the group `group`: the source's group
  /// bits go only to a file of the source's group; one of another group
  /// gets for its group what the source allows everyone.
  mode_t allowedFor(gid_t group) const;
  /// Every bit allowed to some file of some group, before allowedFor().
  mode_t bits() const { return limited_ ? bits_ : kAnyPermissionBits; }
  /// True when this limits anything.
  bool limits() const { return limited_; }

 private:
  PermissionLimit(mode_t bits, gid_t group) : limited_(true), bits_(bits), group_(group) {}

  bool limited_ = false;
  mode_t bits_ = kAnyPermissionBits;
  gid_t group_ = 0;
};

}  // namespace nft
