// How long after a change of the primary screen's size the launcher's new child starts. The
// screen is changed K times (default 8) at random moments; each figure is also given as a
// fraction of the 10-second polling period, the design bound. It reports and asserts nothing.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/e2e/launcher.h"
#include "tests/e2e/standins.h"
#include "tests/support/machine.h"

namespace {

constexpr double kPeriodSeconds = 10.0;

// The wall clock in units of 100 ns, 10,000,000 to the second.
unsigned long long Now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

void Print(const char* label, double seconds) {
  std::printf("%-10s %6.2f s  %5.2f of the period\n", label, seconds, seconds / kPeriodSeconds);
}

int Measure(int changes) {
  using namespace e2e;
  const tests::MachineRun machine("the screen watch's latency benchmark");
  if (OtherScreenSizes().empty()) {
    std::fprintf(stderr, "%s\n", TooFewScreenSizes(1)->c_str());
    return 1;
  }
  InstallChild(kGuiStandin);
  const Launcher launcher = Launcher::UnderTest();
  if (WaitForReports(1, 10s).size() != 1) {
    std::fputs("the launcher started no child\n", stderr);
    return 1;
  }

  std::mt19937 random(std::random_device{}());
  // Pauses cover nearly a whole period, so that changes fall at any point between two of the
  // launcher's ticks.
  std::uniform_int_distribution<int> pauseMilliseconds(0, 9999);
  std::vector<double> latencies;
  for (int change = 0; change < changes; ++change) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds(random)));
    // Sizes alternate, the other one first and then the initial one, so every step is a real
    // change.
    const bool smaller = change % 2 == 0;
    // Taken before the call, so the latency includes the time the switch itself takes.
    const auto changedAt = Now();
    if (!SetScreenSize(smaller ? OtherScreenSizes().front() : InitialScreenSize()))
      return 1;
    // One report from the launcher's start and one for each change so far: after the first change,
    // two. The wait is the period and 5 s more.
    const auto reports = WaitForReports(static_cast<std::size_t>(change) + 2, 15s);
    if (reports.size() < static_cast<std::size_t>(change) + 2) {
      std::fputs("no new child within 15 s of a change\n", stderr);
      return 1;
    }
    // A difference of 43,000,000 units is 4.3 s, or 0.43 of the period.
    latencies.push_back(static_cast<double>(reports.back().started - changedAt) / 1e7);
    char label[16];
    std::snprintf(label, sizeof label, "change %d", change + 1);
    Print(label, latencies.back());
  }
  RestoreInitialScreenSize();

  std::sort(latencies.begin(), latencies.end());
  const std::size_t n = latencies.size();
  // With 8 latencies, the mean of sorted items 3 and 4; with 7, item 3.
  const double median =
      n % 2 == 1 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
  Print("minimum", latencies.front());
  Print("median", median);
  Print("maximum", latencies.back());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    // Zero, a negative number or text that is no number becomes 1, as the statistics need at least
    // one latency.
    return Measure(argc > 1 ? std::max(1, _wtoi(argv[1])) : 8);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
