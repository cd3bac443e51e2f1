#include "fs/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

TEST(SmallFileTest, OnlyARegularFileStandingAtTheNameItselfIsRead) {
  // The link cases are what a check made before the read cannot cover: a
  // link swapped in between the two must be refused by the read itself.
  struct Case {
    const char* what;
    std::string (*plant)(TempDir& dir);  // returns the path to read
    std::string error;                   // after "open PATH: "; empty: read
  };
  const Case cases[] = {
      {"a regular file", [](TempDir& dir) { return dir.write("m", "digests\n"); }, ""},
      {"a link to a regular file",
       [](TempDir& dir) {
         const std::string path = dir.path("m");
         EXPECT_EQ(::symlink(dir.write("target", "digests\n").c_str(), path.c_str()), 0);
         return path;
       },
       "a symbolic link"},
      {"a link to a file that reads as regular but may never end a read",
       [](TempDir& dir) {
         const std::string path = dir.path("m");
         EXPECT_EQ(::symlink("/proc/kmsg", path.c_str()), 0);
         return path;
       },
       "a symbolic link"},
      {"a FIFO",
       [](TempDir& dir) {
         const std::string path = dir.path("m");
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = c.plant(dir);
    const auto read = readSmallRegularFile(path, 1024);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, "digests\n");
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "open " + path + ": " + c.error);
    }
  }
}

}  // namespace
}  // namespace nft
