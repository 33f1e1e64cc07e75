// The launcher over a long run (bench/soak [RESTARTS] [TICKS]; 200 and 10,000 by default): a
// copy whose timer ticks every 200 ms gets RESTARTS changes of the screen's size, each once the
// child before has started, then TICKS ticks with no change. Its private bytes, working set,
// threads, lowest free handle slot and handles are printed at the start, after the restarts and
// after the ticks, each also as a ratio to its start, which is 1 where nothing grows. A minimal
// program with a window and a timer of the same period is measured beside it, for what Wine alone
// does to such a program's figures over the same time. It asserts nothing.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "tests/e2e/processes.h"
#include "tests/e2e/soak.h"
#include "tests/support/beside_tests.h"
#include "tests/support/machine.h"

namespace {

using namespace e2e;

constexpr auto kInterval = 200ms;

// The reference program, ended when this goes.
class Reference {
 public:
  Reference() {
    process_ = StartProgram(L"\"" + tests::BesideTests(L"idle_window.exe") + L"\" " +
                                std::to_wstring(kInterval.count()),
                            "cannot start the reference program");
    WaitForInputIdle(process_.get(), 10000);
  }
  ~Reference() {
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), 5000);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ProcessFigures Figures() const { return FiguresOf(process_.get()); }

 private:
  forms::UniqueHandle process_;
};

// A figure, in `unit`s, and its ratio to the same figure at the start.
void PrintFigure(double value, double start, double unit, const char* unitName, int width) {
  std::printf(" %*.0f%s (%5.3f)", width, value / unit, unitName, start > 0 ? value / start : 0.0);
}

void PrintHeading() {
  std::printf("%-24s %22s %22s %14s %18s %14s\n", "", "private bytes", "working set", "threads",
              "lowest free handle", "handles");
}

void PrintRow(const char* label, const ProcessFigures& figures, const ProcessFigures& start) {
  std::printf("%-24s", label);
  PrintFigure(figures.privateBytes, start.privateBytes, 1024, " KiB", 10);
  PrintFigure(figures.workingSet, start.workingSet, 1024, " KiB", 10);
  PrintFigure(figures.threads, start.threads, 1, "", 6);
  PrintFigure(figures.lowestFreeHandle, start.lowestFreeHandle, 1, "", 10);
  PrintFigure(figures.handles, start.handles, 1, "", 6);
  std::printf("\n");
  std::fflush(stdout);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const long restarts = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 200;
  const long ticks = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 10000;
  try {
    const tests::MachineRun machine("the soak benchmark");
    const Reference reference;
    Soak soak(kInterval);
    std::printf("Kestrow.exe (64-bit), a tick every %lld ms: %ld restarts, then %ld ticks\n",
                static_cast<long long>(kInterval.count()), restarts, ticks);
    std::printf(
        "(ratio): to the figure at the start; 1 where nothing grows. The lowest free\n"
        "handle slot moves a little as the child's handles change places; the handles\n"
        "are the slots in use.\n\n");
    PrintHeading();
    const ProcessFigures start = soak.Figures(), referenceStart = reference.Figures();
    PrintRow("start", start, start);

    const auto restarting = Clock::now();
    long endedWithOne = 0, leftOneAlive = 0;
    for (long restart = 0; restart < restarts; ++restart) {
      const auto left = soak.RestartChild();
      if (!left.started) {
        std::fprintf(stderr, "restart %ld: no new child within a tick and 10 s\n", restart + 1);
        return 1;
      }
      endedWithOne += left.endedExitCode == 1u ? 1 : 0;
      leftOneAlive += left.alive == 1 ? 1 : 0;
    }
    const double restartSeconds = SecondsSince(restarting);
    const std::string afterRestarts = "after " + std::to_string(restarts) + " restarts";
    PrintRow(afterRestarts.c_str(), soak.Figures(), start);

    const auto idling = Clock::now();
    soak.Idle(ticks);
    const double idleSeconds = SecondsSince(idling);
    const std::string afterTicks = "after " + std::to_string(ticks) + " ticks";
    PrintRow(afterTicks.c_str(), soak.Figures(), start);

    std::printf("\nthe reference, a window with a timer of the same period and nothing else:\n");
    PrintRow("start", referenceStart, referenceStart);
    PrintRow("end", reference.Figures(), referenceStart);

    std::printf("\nrestarts: %.1f s, %.2f s each; ticks: %.0f s\n", restartSeconds,
                restarts > 0 ? restartSeconds / static_cast<double>(restarts) : 0.0, idleSeconds);
    std::printf("restarts whose old child ended with exit code 1: %ld of %ld\n", endedWithOne,
                restarts);
    std::printf("restarts that left exactly one child running: %ld of %ld\n", leftOneAlive,
                restarts);
    std::printf("children started: %zu; running at the end: %zu\n", soak.ChildrenStarted(),
                soak.ChildrenAlive());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
