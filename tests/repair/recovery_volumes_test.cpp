/*
 * Checks that recoveryVolumes splits a number of recovery slices into consecutive volumes that
 * together cover every slice exactly once, named by first index and count in the zero-padded form
 * par2 uses. Zero slices give no volumes.
 */
#include "repair/recovery_volumes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nft {
namespace {

TEST(RecoveryVolumesTest, AreSplitAndNamedAsPar2DoesByDefault) {
  // What `par2 create -cN x.par2 FILE` named its volumes.
  const struct {
    std::size_t slices;
    std::vector<std::string> names;
  } cases[] = {
      {1, {"x.vol0+1.par2"}},
      {5, {"x.vol0+1.par2", "x.vol1+2.par2", "x.vol3+2.par2"}},
      {9, {"x.vol0+1.par2", "x.vol1+2.par2", "x.vol3+4.par2", "x.vol7+2.par2"}},
      {10, {"x.vol00+1.par2", "x.vol01+2.par2", "x.vol03+4.par2", "x.vol07+3.par2"}},
      {16, {"x.vol00+1.par2", "x.vol01+2.par2", "x.vol03+4.par2", "x.vol07+8.par2", "x.vol15+1.par2"}},
      {26, {"x.vol00+01.par2", "x.vol01+02.par2", "x.vol03+04.par2", "x.vol07+08.par2", "x.vol15+11.par2"}},
      {100,
       {"x.vol000+01.par2", "x.vol001+02.par2", "x.vol003+04.par2", "x.vol007+08.par2", "x.vol015+16.par2",
        "x.vol031+32.par2", "x.vol063+37.par2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    std::size_t next = 0;
    // Each volume must start where the one before it ended, so next adds up the counts. For
    // example, 5 slices give volumes at 0 (1), 1 (2) and 3 (2), which ends at 5.
    for (const RecoveryVolume& volume : recoveryVolumes("x", c.slices)) {
      EXPECT_EQ(volume.first, next) << c.slices;
      next += volume.count;
      names.push_back(volume.name);
    }
    EXPECT_EQ(next, c.slices);
    // The table shows the padding. From 10 slices the first index takes two digits, and from 100
    // it takes three. The count takes two digits once a volume holds 11 or more.
    EXPECT_EQ(names, c.names) << c.slices;
  }
  EXPECT_TRUE(recoveryVolumes("x", 0).empty());
}

}  // namespace
}  // namespace nft
