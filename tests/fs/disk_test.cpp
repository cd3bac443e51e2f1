/*
 * Tests the directory helpers: listDirectory's order and entry types, pathDoesNotExist's narrow
 * idea of absence, and createDirectories, which makes missing parents with mkdir's bits and
 * refuses a directory someone else swapped in or could write into. FileSystemSeams hooks let a
 * test act just before or just after a directory is made. checkDirectoriesCanBeTracked is tried
 * against the open-file limit in a forked child, so the changed limit never reaches the test
 * process.
 */
#include "fs/disk.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fs/removal_registry.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

// Names come back sorted by raw bytes, uppercase before lowercase and the multi-byte name after ~,
// and a link to a directory is not itself reported as a directory.
TEST(DiskTest, ListsEntriesInByteOrderWithTheirOwnType) {
  TempDir dir;
  for (const char* name : {"b", "B", "a", "\xC3\xA9", "~"}) dir.write(name, "");
  std::filesystem::create_directory(dir.path("sub"));
  ASSERT_EQ(::symlink("sub", dir.path("link").c_str()), 0);

  const auto entries = listDirectory(dir.path());
  ASSERT_TRUE(entries.has_value()) << entries.error();
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& entry : *entries) seen.emplace_back(entry.name, entry.isDirectory);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"B", false}, {"a", false}, {"b", false}, {"link", false},
                      {"sub", true}, {"~", false}, {"\xC3\xA9", false}}));
}

// A missing path, one below a missing directory, and a dangling link count as absent; other
// errors, such as ENOTDIR and ENAMETOOLONG, do not.
TEST(DiskTest, OnlyANonExistentPathDoesNotExist) {
  TempDir dir;
  const std::string file = dir.write("file", "x");
  ASSERT_EQ(::symlink("nowhere", dir.path("dangling").c_str()), 0);
  EXPECT_FALSE(pathDoesNotExist(file));
  EXPECT_FALSE(pathDoesNotExist(dir.path()));
  EXPECT_TRUE(pathDoesNotExist(dir.path("missing")));
  EXPECT_TRUE(pathDoesNotExist(dir.path("missing/deeper")));
  EXPECT_TRUE(pathDoesNotExist(dir.path("dangling")));
  EXPECT_FALSE(pathDoesNotExist(file + "/below"));           // ENOTDIR
  EXPECT_FALSE(pathDoesNotExist(std::string(5000, 'x')));    // ENAMETOOLONG
}

// Every level is made in one call, a trailing slash on an existing path succeeds, and a file in
// the way, a path below a file, or an empty path fails.
TEST(DiskTest, CreatesDirectoriesWithParents) {
  TempDir dir;
  const std::string deep = dir.path("a/b/c");
  ASSERT_TRUE(createDirectories(deep, 0755).has_value());
  struct stat status{};
  ASSERT_EQ(::stat(deep.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_TRUE(createDirectories(deep + "/", 0755).has_value());  // already there

  const std::string file = dir.write("file", "x");
  EXPECT_FALSE(createDirectories(file, 0755).has_value());
  EXPECT_FALSE(createDirectories(file + "/sub", 0755).has_value());
  EXPECT_FALSE(createDirectories("", 0755).has_value());
}

TEST(DiskTest, ANewDirectoryGetsTheBitsMkdirWouldGiveIt) {
  // It is made private and given its bits once it proves to be the one
  // made; they must come out as mkdir's own would.
  struct Case {
    const char* what;
    mode_t mask;
    mode_t parentBits;
    mode_t expected;
  };
  // Under umask 077 the group and other bits fall away, so 0755 becomes 0700; a set-group-ID
  // parent passes 02000 to each new level, so 0755 under umask 022 becomes 02755.
  const Case cases[] = {
      {"the usual umask", 022, 0755, 0755},
      {"a umask that shuts others out", 077, 0755, 0700},
      {"a set-group-ID parent, whose bit a new directory takes", 022, 02775, 02755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string parent = dir.path("parent");
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(parent.c_str(), c.parentBits), 0);
    // The umask is changed only around the call, so later cases and the TempDir see the previous
    // one.
    const mode_t previous = ::umask(c.mask);
    const auto made = createDirectories(parent + "/a/b", 0755);
    ::umask(previous);
    ASSERT_TRUE(made.has_value()) << made.error();
    for (const char* level : {"/a", "/a/b"}) {
      struct stat status{};
      ASSERT_EQ(::stat((parent + level).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, c.expected) << level;
    }
  }
}

TEST(DiskTest, ADirectoryPutInPlaceOfOneJustMadeIsNeitherUsedNorChangedNorRemoved) {
  // Between mkdirat and the open after it, someone who may write to the
  // parent removes the new directory and puts something of theirs there.
  TempDir dir;
  const std::string elsewhere = dir.path("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    bool needsRoot;  // to give a directory to another user
  };
  // Each replacement must make the call fail and stay untouched: another owner's directory, one
  // writable by all, a private one with content, and a link whose target must stay empty.
  const Case cases[] = {
      {"another user's directory",
       [](const std::string& path) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       },
       true},
      {"a directory open to all",
       [](const std::string& path) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
       },
       false},
      {"a private directory of ours that holds something",
       [&](const std::string& path) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         dir.write("made/kept", "x");
       },
       false},
      {"a link to a directory of ours",
       [&](const std::string& path) { ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    const std::string made = dir.path("made");
    std::filesystem::remove_all(made);
    struct stat planted{};
    bool replaced = false;
    const FileSystemSeams replace{.afterDirectoryMade = [&] {
      // The seam fires for each level made; only the first, made itself, is replaced.
      if (std::exchange(replaced, true)) return;
      ASSERT_EQ(::rmdir(made.c_str()), 0);
      c.plant(made);
      ASSERT_EQ(::lstat(made.c_str(), &planted), 0);
    }};
    std::expected<Descriptor, std::string> result;
    {
      // CreatedPaths goes out of scope before the checks, so they also prove its cleanup leaves
      // the planted entry alone.
      CreatedPaths created;  // removes what it holds as it goes
      result = createDirectories(made + "/below", 0755, &created, replace);
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "mkdir " + made + ": replaced by someone else as it was made");
    struct stat after{};
    ASSERT_EQ(::lstat(made.c_str(), &after), 0);
    // Unchanged inode, mode and owner show the planted entry was neither removed, re-created nor
    // given new bits.
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(after.st_uid, planted.st_uid);
    EXPECT_FALSE(testing::fileExists(made + "/below"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  }
}

TEST(DiskTest, ADirectoryThatAppearsJustBeforeItIsMadeServesOnlyWhenNobodyElseCanWriteIntoIt) {
  // Another run of ours may make it first; someone else's, or one open to
  // all, would be theirs to fill, and a link there is not followed.
  TempDir dir;
  const std::string made = dir.path("made");
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool needsRoot;
    bool serves;
  };
  const Case cases[] = {
      {"a private directory of ours", [&] { ASSERT_EQ(::mkdir(made.c_str(), 0700), 0); }, false, true},
      {"another user's directory",
       [&] {
         ASSERT_EQ(::mkdir(made.c_str(), 0755), 0);
         ASSERT_EQ(::chown(made.c_str(), 65534, 65534), 0);
       },
       true, false},
      {"a directory of ours open to all",
       [&] {
         ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(made.c_str(), 0777), 0);
       },
       false, false},
      {"a link to a directory of ours", [&] { ASSERT_EQ(::symlink(dir.path().c_str(), made.c_str()), 0); }, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    std::filesystem::remove_all(made);
    // The seam runs just before the directory is made, so createDirectories meets an entry already
    // there; only a private directory of ours is taken, with below made inside it.
    const FileSystemSeams plant{.beforeDirectoryMade = [&] {
      if (!testing::fileExists(made)) c.plant();
    }};
    const auto result = createDirectories(made + "/below", 0755, nullptr, plant);
    EXPECT_EQ(result.has_value(), c.serves) << (result ? "" : result.error());
    EXPECT_EQ(testing::fileExists(made + "/below"), c.serves);
  }
}

TEST(DiskTest, TheDescriptorsForNewDirectoriesAreCheckedBeforeAnyIsMade) {
  TempDir dir;
  auto levels = [&](int count) {
    std::string path = dir.path("deep");
    for (int level = 1; level < count; ++level) path += "/d";
    return path;
  };
  // Each new directory holds a descriptor until the run ends. Below the
  // hard limit the soft one is raised; past it the path is refused.
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{100, 400};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    // 200 new levels exceed the soft limit but fit under the hard one, so the check succeeds by
    // raising the soft limit to at least 200.
    if (!checkDirectoriesCanBeTracked(levels(200))) _exit(3);
    rlimit raised{};
    if (::getrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur < 200) _exit(4);
    // 500 levels exceed the hard limit of 400, so the check refuses with a message naming the
    // path, the count and the limit.
    const auto refused = checkDirectoriesCanBeTracked(levels(500));
    if (refused || refused.error() != levels(500) + ": its 500 new directories need more open files than this "
                                                    "process may have (ulimit -n 400)") {
      _exit(5);
    }
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(testing::fileExists(dir.path("deep")));  // checking makes nothing
  // An existing path needs no new directory and passes.
  EXPECT_TRUE(checkDirectoriesCanBeTracked(dir.path()).has_value());
}

}  // namespace
}  // namespace nft
