#include "launcher_fixtures.h"

#include "forms/exceptions.h"
#include "launcher.h"
#include "screen.h"
#include "tests/support/differences.h"
#include "tests/support/facts.h"

namespace e2e {

void LauncherFixture::SetUp() {
  if (BuildUnderTest() == ExeUnderTest::Shipped)
    SKIP_IF(tests::No32BitPrograms, tests::Facts().no32Bit)
        << " (the shipped Kestrow.exe is a 32-bit program)";
  ASSERT_TRUE(RestoreInitialScreenSize());
  if (needs_.childBits == Bits::Thirty2) {
    SKIP_IF(tests::No32BitPrograms, tests::Facts().no32Bit) << " (a 32-bit child cannot run here)";
    SKIP_IF(tests::No32BitStandins, StandinsMissing(Bits::Thirty2));
  }
  if (needs_.otherScreenSizes > 0)
    SKIP_IF(tests::FewScreenModes, TooFewScreenSizes(needs_.otherScreenSizes));
  if (needs_.otherHeightAtInitialWidth)
    SKIP_IF(tests::NoOtherHeightAtThisWidth,
            tests::ObservedIf(!OtherHeightAtInitialWidth(),
                              "the screen is " + forms::WideToUtf8(Text(InitialScreenSize()))));
  if (needs_.standin != nullptr)
    InstallChild(needs_.standin, needs_.childBits);
}

void LauncherFixture::TearDown() {
  RestoreInitialScreenSize();
}

std::string BitnessName(const ::testing::TestParamInfo<Bits>& info) {
  return info.param == Bits::Sixty4 ? "Child64" : "Child32";
}

}  // namespace e2e
