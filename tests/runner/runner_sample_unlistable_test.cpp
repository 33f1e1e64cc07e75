// A sample for the runner: a program that cannot even list its cases, since a DLL it
// imports is not beside it. Windows ends it before main() with STATUS_DLL_NOT_FOUND.

#include <gtest/gtest.h>

#include "runner_sample_lacked.h"

namespace {

TEST(RunnerSampleUnlistableTest, WouldPass) {
  EXPECT_EQ(RunnerSampleLacked(), 7);
}

}  // namespace
