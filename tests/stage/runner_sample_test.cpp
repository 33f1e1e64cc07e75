// A sample for the test stage's runner: one case of each result it counts.

#include <gtest/gtest.h>

namespace {

TEST(RunnerSampleTest, Passes) {
  SUCCEED();
}

TEST(RunnerSampleTest, Fails) {
  ADD_FAILURE() << "failed on purpose";
}

TEST(RunnerSampleTest, IsSkipped) {
  GTEST_SKIP() << "skipped on purpose";
}

}  // namespace
