// The test program runs the stages as the programs do, with the process set
// up the way both programs' mains set it up first.

#include <gtest/gtest.h>

#include "fs/mapping_guard.h"

namespace {

class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(nft::MappingGuard::install()); }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);

}  // namespace
