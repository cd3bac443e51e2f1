/*
 * Tests removeRegularFile, which takes an open directory descriptor and a name inside it. It
 * returns true when it unlinks a regular file there, false when the name holds nothing or
 * something else, and an errno value when the name cannot be examined.
 */
#include "fs/checked_removal.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace nft {
namespace {

// Only a regular file goes: whatever else someone put under the name stays
// as it is, and a link is never followed to what it leads to.
TEST(RemoveRegularFileTest, RemovesARegularFileAndNothingElse) {
  testing::TempDir dir;
  const std::string elsewhere = dir.write("elsewhere/file", "someone's file");
  dir.write("out/other", "kept");
  const Descriptor handle(::open(dir.path("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> plant;
    bool removed;
  };
  // Each case plants one kind of entry under out/name; only the two regular files go, while the
  // rest, the file a link points to and out/other all stay.
  const Case cases[] = {
      {"a regular file", [&](const std::string&) { dir.write("out/name", "old"); }, true},
      {"an empty regular file", [&](const std::string&) { dir.write("out/name", ""); }, true},
      {"nothing", [](const std::string&) {}, false},
      {"a link to a file", [&](const std::string& path) { ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0); },
       false},
      {"a link to nothing", [](const std::string& path) { ASSERT_EQ(::symlink("nowhere", path.c_str()), 0); }, false},
      {"a directory", [&](const std::string&) { dir.write("out/name/inside", "kept"); }, false},
      {"an empty directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, false},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path("out/name");
    c.plant(path);
    // Whether something was planted decides the check below: a planted entry that is not to be
    // removed must still exist.
    const bool planted = testing::fileExists(path);
    const auto removed = removeRegularFile(handle, "name");
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(*removed, c.removed);
    EXPECT_EQ(testing::fileExists(path), planted && !c.removed);
    EXPECT_EQ(testing::readFile(elsewhere), "someone's file");
    EXPECT_EQ(testing::readFile(dir.path("out/other")), "kept");
    // Clearing the name leaves an empty slot for the next case to plant in.
    std::filesystem::remove_all(path);
  }
}

// A name that runs through a regular file gives ENOTDIR as the error and leaves that file in
// place.
TEST(RemoveRegularFileTest, SaysWhyWhatCannotBeLookedAtStays) {
  testing::TempDir dir;
  dir.write("out/file", "x");
  const Descriptor handle(::open(dir.path("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto throughAFile = removeRegularFile(handle, "file/name");
  ASSERT_FALSE(throughAFile.has_value());
  EXPECT_EQ(throughAFile.error(), ENOTDIR);
  EXPECT_TRUE(testing::fileExists(dir.path("out/file")));
}

}  // namespace
}  // namespace nft
