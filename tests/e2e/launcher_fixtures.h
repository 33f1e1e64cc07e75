#pragma once

// The fixtures of the end-to-end cases. A fixture says once what its cases need (CaseNeeds), and
// the one SetUp of them all checks it before a case begins: where the bed lacks it, the case is
// skipped as its bed expects, or fails where its bed does not, and nothing of the case runs.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "standins.h"

namespace e2e {

// What a case needs before it begins, besides an exe under test that runs in its bed.
struct CaseNeeds {
  // The stand-in put at C:\KDX\KDX.exe before the case (kGuiStandin, ...); none, and the case puts
  // its own, or none.
  const wchar_t* standin = nullptr;
  // Its bitness: a 32-bit child needs a bed that runs 32-bit programs, and the 32-bit stand-ins.
  Bits childBits = Bits::Sixty4;
  // How many sizes besides the initial one the display adapter must list (OtherScreenSizes).
  std::size_t otherScreenSizes = 0;
  // Another height at the initial width (OtherHeightAtInitialWidth).
  bool otherHeightAtInitialWidth = false;
};

// The fixture of every case that starts the exe under test or a stand-in child: the screen at its
// initial size before and after the case, and what the case needs checked and put in place first.
//   class ScreenWatchTest : public LauncherFixture {
//    protected:
//     ScreenWatchTest() : LauncherFixture({.standin = kGuiStandin, .otherScreenSizes = 1}) {}
//   };
class LauncherFixture : public ::testing::Test {
 protected:
  explicit LauncherFixture(CaseNeeds needs = {}) : needs_(needs) {}
  // Final, so that no fixture's own set-up can run a case whose needs do not hold: a fixture says
  // what it needs instead.
  void SetUp() final;
  void TearDown() override;

  Bits ChildBits() const { return needs_.childBits; }

 private:
  const CaseNeeds needs_;
};

// The fixture of a case that runs once with a 64-bit child and once with a 32-bit one, its
// parameter. Cases name their own fixtures after it:
//   class StartupWithChildTest : public WithChildOfEachBitness {};
//   INSTANTIATE_TEST_SUITE_P(OfEachBitness, StartupWithChildTest, kChildBitnesses, BitnessName);
// and put the stand-in of that bitness at C:\KDX\KDX.exe with InstallChild(name, ChildBits()).
class WithChildOfEachBitness : public LauncherFixture, public ::testing::WithParamInterface<Bits> {
 protected:
  WithChildOfEachBitness() : LauncherFixture({.childBits = GetParam()}) {}
};
inline const auto kChildBitnesses = ::testing::Values(Bits::Sixty4, Bits::Thirty2);
std::string BitnessName(const ::testing::TestParamInfo<Bits>& info);  // "Child64", "Child32"

}  // namespace e2e
