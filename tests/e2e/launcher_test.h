#pragma once

// The fixtures of the cases that start a launcher or a stand-in child, and what those cases use.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launcher.h"
#include "other_windows.h"
#include "processes.h"
#include "resources.h"
#include "screen.h"
#include "standins.h"
#include "system_dpi.h"
#include "tests/support/differences.h"
#include "tests/support/facts.h"
#include "waiting.h"

namespace e2e {

using tests::SkipIf;
using tests::TodoIf;

// Skipped, saying why, where the build under test cannot run; the screen at its initial size
// before and after.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The message to skip a case whose child has that bitness with, where such a child cannot run
// here; nothing where it can.
std::optional<std::string> SkipForChildOf(Bits bits);

// The fixture of a case that runs once with a 64-bit child and once with a 32-bit one, which is
// skipped, saying why, where a 32-bit child cannot run. Cases name their own fixtures after it:
//   class StartupWithChildTest : public WithChildOfEachBitness {};
//   INSTANTIATE_TEST_SUITE_P(OfEachBitness, StartupWithChildTest, kChildBitnesses, BitnessName);
class WithChildOfEachBitness : public LauncherTest, public ::testing::WithParamInterface<Bits> {
 protected:
  void SetUp() override;
  Bits ChildBits() const { return GetParam(); }
};
inline const auto kChildBitnesses = ::testing::Values(Bits::Sixty4, Bits::Thirty2);
std::string BitnessName(const ::testing::TestParamInfo<Bits>& info);  // "Child64", "Child32"

}  // namespace e2e
