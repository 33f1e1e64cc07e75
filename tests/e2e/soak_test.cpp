// The launcher over many restarts and ticks, at a size CI can afford: every restart leaves one
// child, and nothing the launcher holds grows. Memory is bench/soak's: under Wine it moves with
// the pages the allocator keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "what_cases_use.h"
#include "soak.h"

namespace e2e {
namespace {

class SoakTest : public LauncherFixture {
 protected:
  SoakTest() : LauncherFixture({.otherScreenSizes = 1}) {}
};

TEST_F(SoakTest, ManyRestartsAndTicksLeaveOneChildAndNoMoreHandlesOrThreads) {
  // The first restarts may open what the launcher then keeps; what they reach bounds the rest.
  constexpr int kWarmUp = 4;
  constexpr int kRestarts = 30;
  constexpr long kTicks = 1000;
  // A tick every 50 ms: a thousand take under a minute.
  Soak soak(50ms);
  ProcessFigures bound;
  for (int restart = 1; restart <= kWarmUp + kRestarts; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    const auto left = soak.RestartChild();
    ASSERT_TRUE(left.started);
    EXPECT_EQ(left.endedExitCode, 1u);
    EXPECT_EQ(left.alive, 1u);
    const ProcessFigures figures = soak.Figures();
    if (restart <= kWarmUp) {
      bound.lowestFreeHandle = std::max(bound.lowestFreeHandle, figures.lowestFreeHandle);
      bound.handles = std::max(bound.handles, figures.handles);
      bound.threads = std::max(bound.threads, figures.threads);
    } else {
      EXPECT_LE(figures.lowestFreeHandle, bound.lowestFreeHandle);
      EXPECT_LE(figures.handles, bound.handles);
      EXPECT_LE(figures.threads, bound.threads);
    }
  }

  soak.Idle(kTicks);
  EXPECT_EQ(soak.ChildrenStarted(), 1u + kWarmUp + kRestarts);
  EXPECT_EQ(soak.ChildrenAlive(), 1u);
  const ProcessFigures after = soak.Figures();
  EXPECT_LE(after.lowestFreeHandle, bound.lowestFreeHandle);
  EXPECT_LE(after.handles, bound.handles);
  EXPECT_LE(after.threads, bound.threads);
  EXPECT_TRUE(soak.Launched().Running());
  EXPECT_TRUE(MessageBoxesOf(soak.Launched().Pid()).empty());
}

}  // namespace
}  // namespace e2e
