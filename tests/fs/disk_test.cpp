#include "fs/disk.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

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
    if (!checkDirectoriesCanBeTracked(levels(200))) _exit(3);
    rlimit raised{};
    if (::getrlimit(RLIMIT_NOFILE, &raised) != 0 || raised.rlim_cur < 200) _exit(4);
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
  EXPECT_TRUE(checkDirectoriesCanBeTracked(dir.path()).has_value());
}

}  // namespace
}  // namespace nft
