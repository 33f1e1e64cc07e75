#include "waiting.h"

#include <algorithm>
#include <thread>

#include "tests/support/facts.h"

namespace e2e {

namespace {

// A step of a case takes about one start-up of the exe at the most; four leave room for a machine
// that gets busier during the case than it was when the start-up was measured.
constexpr int kStartUpsAllowed = 4;

Clock::duration slowestStartUp = Clock::duration::zero();

}  // namespace

Clock::duration Allowance() {
  static const Clock::duration measuredAtOpening = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(tests::Facts().startupSeconds));
  return kStartUpsAllowed * std::max(measuredAtOpening, slowestStartUp);
}

void NoteStartUp(Clock::duration startUp) {
  slowestStartUp = std::max(slowestStartUp, startUp);
}

bool WaitUntil(const std::function<bool()>& done, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done())
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace e2e
