#include "fs/safe_write.h"

#include <csignal>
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

mode_t modeOf(const std::string& path) {
  struct stat status{};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

std::size_t entryCount(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(SafeWriteTest, WritesNewFilesWith0644LessUmask) {
  TempDir dir;
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(replaceFileContents(dir.path("new.png"), "fresh").has_value());
  ::umask(077);
  ASSERT_TRUE(replaceFileContents(dir.path("private.png"), "").has_value());
  ::umask(previous);

  EXPECT_EQ(testing::readFile(dir.path("new.png")), "fresh");
  EXPECT_EQ(modeOf(dir.path("new.png")), 0644u);
  EXPECT_EQ(modeOf(dir.path("private.png")), 0600u);
  EXPECT_EQ(entryCount(dir.path()), 2u);
}

TEST(SafeWriteTest, ReplacesExistingFilesKeepingTheirMode) {
  TempDir dir;
  const std::string path = dir.write("old.jpg", "a much longer earlier content");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(replaceFileContents(path, "short").has_value());
  EXPECT_EQ(testing::readFile(path), "short");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(SafeWriteTest, FailureLeavesTheEarlierFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.write("image.png", "earlier content");
  std::filesystem::create_directory(dir.path("taken"));

  // Bytes that changed underneath while being written are not put in place.
  EXPECT_FALSE(replaceFileContents(path, "torn", [] { return false; }).has_value());
  // A name held by a directory cannot be replaced.
  EXPECT_FALSE(replaceFileContents(dir.path("taken"), "data").has_value());
  // A file-size limit hit part-way: the write fails with EFBIG.
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    _exit(replaceFileContents(path, std::string(100000, 'n')).has_value() ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);

  EXPECT_EQ(testing::readFile(path), "earlier content");
  EXPECT_EQ(entryCount(dir.path()), 2u);  // image.png and taken/, nothing else
}

}  // namespace
}  // namespace nft
