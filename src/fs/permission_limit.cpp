#include "fs/permission_limit.h"

#include <unistd.h>

namespace nft {

namespace {

constexpr mode_t kOwnerBits = 0700;
constexpr mode_t kGroupBits = 0070;
constexpr mode_t kOtherBits = 0007;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// Whether anyone but the file's owner can have put it where it was found.
bool placedByOwnerAlone(const struct stat& file, const struct stat& dir, std::optional<uid_t> linkOwner) {
  if (linkOwner && *linkOwner != file.st_uid) return false;
  // Other names the file may have elsewhere do not matter: this one was
  // put here by whoever may write to this directory.
  return dir.st_uid == file.st_uid && (dir.st_mode & kWritableByOthers) == 0;
}

}  // namespace

PermissionLimit PermissionLimit::of(const struct stat& file, const struct stat& dir, std::optional<uid_t> linkOwner) {
  const bool ownerAlone = placedByOwnerAlone(file, dir, linkOwner);
  if (ownerAlone && !linkOwner && file.st_uid == ::geteuid()) return {};
  const mode_t bits = file.st_mode & (ownerAlone ? kAnyPermissionBits : kOwnerBits);
  return PermissionLimit(bits, file.st_gid);
}

PermissionLimit PermissionLimit::narrowest(const PermissionLimit& a, const PermissionLimit& b) {
  if (!a.limited_) return b;
  if (!b.limited_) return a;
  if (a.group_ == b.group_) return PermissionLimit(a.bits_ & b.bits_, a.group_);
  const mode_t both = a.allowedFor(b.group_) & b.bits_;
  return PermissionLimit((both & ~kGroupBits) | ((both & kOtherBits) << 3), b.group_);
}

mode_t PermissionLimit::allowedFor(gid_t group) const {
  if (!limited_) return kAnyPermissionBits;
  if (group == group_) return bits_;
  return (bits_ & ~kGroupBits) | ((bits_ & kOtherBits) << 3);
}

}  // namespace nft
