#include "waiting.h"

#include <thread>

#include "tests/support/facts.h"

namespace e2e {

Clock::duration BedAllowance() {
  static const Clock::duration allowance = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(2 * tests::Facts().startupSeconds));
  return allowance;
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
