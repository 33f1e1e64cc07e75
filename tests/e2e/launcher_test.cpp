#include "launcher_test.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace e2e {

namespace {

// The machine is the tests' while they run, and given back after (MachineGuard); a machine that
// may not be changed stops every case, saying why.
class MachineEnvironment : public ::testing::Environment {
 public:
  // A refusal ends the program, failing: GoogleTest would count a failure here as every case
  // skipped, and so would ctest.
  void SetUp() override {
    try {
      guard_.emplace();
    } catch (const std::exception& refusal) {
      std::fprintf(stderr, "The tests cannot run on this machine: %s\n", refusal.what());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
  void TearDown() override { guard_.reset(); }

 private:
  std::optional<MachineGuard> guard_;
};

[[maybe_unused]] ::testing::Environment* const kMachineEnvironment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

}  // namespace

void LauncherTest::SetUp() {
  if (BuildUnderTest() == LauncherBuild::Shipped) {
    if (const auto missing = No32BitPrograms())
      GTEST_SKIP() << "The shipped Kestrow.exe is a 32-bit program: " << *missing;
  }
  ASSERT_TRUE(RestoreInitialScreenSize());
}

void LauncherTest::TearDown() {
  RestoreInitialScreenSize();
}

void WithChildOfEachBitness::SetUp() {
  LauncherTest::SetUp();
  if (IsSkipped() || HasFatalFailure())
    return;
  if (const auto why = CannotRun(ChildBits()))
    GTEST_SKIP() << "A " << Name(ChildBits()) << " child cannot run here: " << *why;
}

std::string BitnessName(const ::testing::TestParamInfo<Bits>& info) {
  return info.param == Bits::Sixty4 ? "Child64" : "Child32";
}

}  // namespace e2e
