// A sample for the runner: a program whose global environment skips in its SetUp.
// GoogleTest then runs no case, writes a report in which the case ran and completed, and ends
// with 0: only the case's own lines, missing from its output, tell that nothing ran.

#include <gtest/gtest.h>

namespace {

class SkippingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_SKIP() << "the environment skips every case"; }
};

TEST(RunnerSampleEnvironmentTest, WouldPass) {
  SUCCEED();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SkippingEnvironment);
  return RUN_ALL_TESTS();
}
