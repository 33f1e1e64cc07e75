#include "waiting.h"

#include <thread>

#include "tests/support/facts.h"

namespace e2e {

namespace {

// The longest a natively run exe took here from its start to its child's: 0.5 s under load.
constexpr double kNativeStartupSeconds = 1.0;

}  // namespace

Clock::duration BedAllowance() {
  static const Clock::duration allowance = [] {
    const double startup = tests::Facts().startupSeconds;
    return startup <= kNativeStartupSeconds ? Clock::duration::zero()
                                            : std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(2 * startup));
  }();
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
