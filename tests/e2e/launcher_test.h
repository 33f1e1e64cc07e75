#pragma once

// The fixture of every case that starts a launcher or a stand-in child.

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {

// Skipped, saying why, where the build under test cannot run; the screen at its initial size
// before and after.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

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
