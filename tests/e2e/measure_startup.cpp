// Measures, for tools/test, how long the shipped exe takes on this machine from its start to its
// child's start, and prints the seconds. Its end-to-end tests stretch every deadline by that.
// A launcher that shows an error report or ends instead is measured up to then, and reported.

#include <windows.h>

#include <cstdio>

#include "harness.h"

namespace {
using namespace std::chrono_literals;
// Only this wait is not stretched by a measurement: it is the measurement.
constexpr auto kBound = 300s;
}  // namespace

int wmain() {
  using namespace e2e;
  auto started = Clock::now();
  const auto printSeconds = [&] {
    const std::chrono::duration<double> seconds = Clock::now() - started;
    std::printf("%.1f\n", seconds.count());
  };
  try {
    const MachineGuard machine;
    InstallChild(L"standin_gui_child.exe");
    started = Clock::now();
    const Launcher launcher(LauncherBuild::Shipped);
    WaitUntil(
        [&] {
          return !Reports().empty() || !MessageBoxesOf(launcher.Pid()).empty() ||
                 !launcher.Running();
        },
        kBound);
    const bool childStarted = !Reports().empty();
    printSeconds();
    if (!childStarted) {
      std::fputs("the shipped Kestrow.exe started no child\n", stderr);
      return 1;
    }
    launcher.CloseAsUser();
    launcher.ExitCode(kBound);
    return 0;
  } catch (const std::exception& error) {
    printSeconds();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
