/*
 * Checks that cleanPath normalises paths purely as text, with no file system lookups, and that
 * joinPath cleans what it joins so exactly one separator is left between the parts.
 */
#include "fs/path.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

TEST(PathTest, CleansByTextAlone) {
  // A ".." above the root is dropped ("/../a" gives "/a"), while in a relative path it is kept
  // ("a/../../b" gives "../b").
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},           {".", "."},           {"a//b", "a/b"},       {"a/./b/", "a/b"},
      {"a/b/../c", "a/c"}, {"../../a", "../../a"}, {"a/../../b", "../b"}, {"/../a", "/a"},
      {"/", "/"},          {"//", "/"},           {"a/..", "."},         {"./", "."},
      {"/a/b/..", "/a"},   {"..", ".."},
  };
  for (const auto& [path, cleaned] : cases) EXPECT_EQ(cleanPath(path), cleaned) << path;
}

TEST(PathTest, JoinsWithOneSeparator) {
  EXPECT_EQ(joinPath("dir", "block_1_x"), "dir/block_1_x");
  EXPECT_EQ(joinPath("dir//", "f"), "dir/f");
  EXPECT_EQ(joinPath("./out/", "f"), "out/f");
  EXPECT_EQ(joinPath("", "f"), "f");
  EXPECT_EQ(joinPath("/", "f"), "/f");
  // The directory is cleaned before joining: "a/b/.." becomes "a", so the result is "a/f".
  EXPECT_EQ(joinPath("a/b/..", "f"), "a/f");
}

}  // namespace
}  // namespace nft
