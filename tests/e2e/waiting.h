#pragma once

// How long the cases wait for what they wait for. A wait for what must happen is generous, since
// it costs nothing when the event comes early: each deadline is a named constant for the 64-bit
// build on a quiet machine that runs it natively, stretched by what the exe under test is seen to
// take to start up, as the bed's facts measured it when the bed opened (tests/support/facts.h) and
// as this case has measured it since, whichever is slower: a shipped exe under emulation, or a
// machine that runs more than it has cores for, slows every step of a case alike. A wait that
// proves something does not happen is tight instead, and bounded by the launcher's own 10 s period,
// never by the machine: it costs its whole length every time.

#include <chrono>
#include <functional>

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What every deadline gets beyond its own: four times the slowest start-up of the exe under test
// known to this case, from its start to its window's or child's.
Clock::duration Allowance();
// Tells the deadlines that the exe under test took `startUp` to start up in this case.
void NoteStartUp(Clock::duration startUp);

// A wait for what must happen, of `forX64` on a quiet machine.
inline Clock::duration Within(Clock::duration forX64) {
  return forX64 + Allowance();
}
// From the exe's start to its window and its first child, before this case has seen how long that
// takes here: it is what measures the case's pace, so it has only the facts' to go by.
inline Clock::duration StartUpDeadline() {
  return Within(30s);
}
// The first tick comes 10 s after start-up, and a change is seen at the tick after it.
inline Clock::duration TickDeadline() {
  return Within(12s);
}
// From the start of a child to its report, after a change of the screen's size: Wine takes several
// seconds to start a program after a change.
inline Clock::duration ChildStartDeadline() {
  return Within(10s);
}

// From a change of the screen's size to the report of the child it restarts: the tick that sees
// the change, then the child's start.
inline Clock::duration RestartDeadline() {
  return TickDeadline() + ChildStartDeadline();
}

// For a wait that proves nothing happens at the next tick: the period, and a little, unstretched.
inline constexpr Clock::duration kPastTheNextTick = 12s;

// Polls `done` until it holds or `timeout` has passed; says whether it held.
bool WaitUntil(const std::function<bool()>& done, Clock::duration timeout);

}  // namespace e2e
