// How long KestrowCheck takes to answer on a healthy kiosk: the bed's Kestrow.exe with a child
// that runs, and the bed's KestrowCheck.exe run RUNS times (default 10), as text and as JSON; each
// figure also as a fraction of its design bound, 2 s, beside the same exe asked only for its help,
// which checks nothing: what starting a console program costs here. It asserts nothing.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/exceptions.h"
#include "tests/e2e/kestrow_check.h"
#include "tests/e2e/launcher.h"
#include "tests/e2e/standins.h"
#include "tests/support/machine.h"

namespace {

constexpr double kBoundSeconds = 2.0;

struct Figures {
  double minimum, median, maximum;
};

Figures Summed(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const std::size_t n = seconds.size();
  return {seconds.front(), n % 2 == 1 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2,
          seconds.back()};
}

// Runs the check `runs` times with `arguments`; the seconds each took, or nothing where one did
// not say that all is well.
std::vector<double> Timed(const wchar_t* arguments, int runs) {
  using namespace e2e;
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const auto started = Clock::now();
    const CheckRun answered = RunCheck(arguments, CheckDeadline());
    seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    if (answered.exitCode != 0u)
      throw std::runtime_error("not a healthy kiosk: " + Described(answered));
  }
  return seconds;
}

void Print(const char* label, const std::vector<double>& seconds) {
  const Figures figures = Summed(seconds);
  std::printf("%-28s median %5.2f s  %4.2f of the bound   (min %5.2f s, max %5.2f s, %4.2f)\n",
              label, figures.median, figures.median / kBoundSeconds, figures.minimum,
              figures.maximum, figures.maximum / kBoundSeconds);
}

int Measure(int runs) {
  using namespace e2e;
  const tests::MachineRun machine("KestrowCheck's answer-time benchmark");
  InstallChild(kGuiStandin);
  const Launcher launcher = Launcher::UnderTest();
  if (WaitForReports(1, StartUpDeadline()).size() != 1 || launcher.Window() == nullptr) {
    std::fputs("the launcher started no child\n", stderr);
    return 1;
  }
  std::printf("%s, %d runs each, against the bound of %.0f s on a healthy kiosk:\n",
              forms::WideToUtf8(CheckUnderTestPath()).c_str(), runs, kBoundSeconds);
  Print("KestrowCheck", Timed(L"", runs));
  Print("KestrowCheck --json", Timed(L"--json", runs));
  std::vector<double> help;
  for (int run = 0; run < runs; ++run) {
    const auto started = Clock::now();
    RunCheck(L"--help", CheckDeadline());
    help.push_back(std::chrono::duration<double>(Clock::now() - started).count());
  }
  Print("KestrowCheck --help (start)", help);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return Measure(argc > 1 ? std::max(1, _wtoi(argv[1])) : 10);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
