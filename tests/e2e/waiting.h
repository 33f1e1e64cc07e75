#pragma once

// How long the cases wait for what they wait for. Every deadline is a named constant for the
// 64-bit build on a machine that runs it natively, stretched in a slow bed by one allowance: a bed
// whose exe under test takes longer than a native start to start its child (the shipped exe under
// emulation) gets that much more for every wait, twice over, as its facts measured it
// (tests/support/facts.h).

#include <chrono>
#include <functional>

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the bed adds to every deadline and negative wait: twice its exe's measured start-up, since
// a start after a change of the system DPI takes up to half as long again (Wine makes its font
// cache afresh); none in a bed whose exe starts as fast as a native one does.
Clock::duration BedAllowance();
inline Clock::duration Within(Clock::duration forX64) {
  return forX64 + BedAllowance();
}
// The first tick comes 10 s after start-up; 2 s more leave room for a slow machine.
inline Clock::duration TickDeadline() {
  return Within(12s);
}
// From the start of a child to its report, the first one's or one after a change of the screen's
// size alike: on a loaded machine Wine takes several seconds to start a program after a change.
inline Clock::duration ChildStartDeadline() {
  return Within(10s);
}

// Polls `done` until it holds or `timeout` has passed; says whether it held.
bool WaitUntil(const std::function<bool()>& done, Clock::duration timeout);

}  // namespace e2e
