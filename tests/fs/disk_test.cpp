#include "fs/disk.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

}  // namespace
}  // namespace nft
