#include "launcher_test.h"

namespace e2e {

void LauncherTest::SetUp() {
  if (BuildUnderTest() == ExeUnderTest::Shipped)
    SKIP_IF(tests::No32BitPrograms, tests::Facts().no32Bit)
        << " (the shipped Kestrow.exe is a 32-bit program)";
  ASSERT_TRUE(RestoreInitialScreenSize());
}

void LauncherTest::TearDown() {
  RestoreInitialScreenSize();
}

std::optional<std::string> SkipForChildOf(Bits bits) {
  if (bits == Bits::Sixty4)
    return std::nullopt;
  if (const auto skip = SkipIf(tests::No32BitPrograms, tests::Facts().no32Bit))
    return "A 32-bit child cannot run here. " + *skip;
  return SkipIf(tests::No32BitStandins, StandinsMissing(Bits::Thirty2));
}

void WithChildOfEachBitness::SetUp() {
  LauncherTest::SetUp();
  if (IsSkipped() || HasFatalFailure())
    return;
  if (const auto skip = SkipForChildOf(ChildBits()))
    GTEST_SKIP() << *skip;
}

std::string BitnessName(const ::testing::TestParamInfo<Bits>& info) {
  return info.param == Bits::Sixty4 ? "Child64" : "Child32";
}

}  // namespace e2e
