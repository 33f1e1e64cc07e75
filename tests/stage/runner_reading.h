#pragma once

// What the stage's runner reads and decides, apart from running anything: the list of the stage's
// programs, a program's list of its cases, the report GoogleTest writes for one case, and from
// those and how the case's process ended, the case's result. A case passes only on evidence that
// it ran and did not fail; anything else the runner cannot account for is a failure that says what
// it saw.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// A row of the stage's programs.txt: a test program and the exes its cases drive (x64, shipped).
struct StageProgram {
  std::string file;  // "e2e_tests.exe"
  std::vector<std::string> exes;
  bool operator==(const StageProgram&) const = default;
};
std::vector<StageProgram> ParsePrograms(std::string_view text);

// The cases that `--gtest_list_tests` lists, each as a filter names it ("Suite.Case",
// "Rows/Suite.Case/Row"): those to run, and apart from them the disabled ones, which GoogleTest
// lists but does not run, by its own rule (a suite's or a case's name that matches
// "DISABLED_*:*/DISABLED_*"). Throws std::invalid_argument on a line it cannot place, such as a
// case before any suite.
struct Listing {
  std::vector<std::string> cases;
  std::vector<std::string> disabled;
};
Listing ListedCases(std::string_view listing);

enum class Outcome { Passed, Failed, Skipped, TimedOut };

struct CaseResult {
  Outcome outcome = Outcome::Failed;
  std::string why;  // for all but a pass: what failed, the skip's reason, the time limit
};

// How a case's process ended, as the runner saw it.
struct CaseEnd {
  bool timedOut = false;
  DWORD exitCode = 0;
  unsigned limitSeconds = 0;
  std::optional<std::string> report;  // the report's text; nothing if it could not be read
  std::string output{};               // what it printed
};

// The result of case `name` from how its process ended, the report it wrote and what it printed:
// a pass, or a skip, only where GoogleTest's own lines for the case are in its output too
// ("[ RUN      ]", then "[       OK ]" or "[  SKIPPED ]"), so that a report of nothing run, as a
// global environment that skips writes one, is no pass.
CaseResult Judge(std::string_view name, const CaseEnd& end);

// An exit code as a developer looks it up: in hex where it is an NTSTATUS (0xC0000005), in
// decimal otherwise.
std::string ExitCodeText(DWORD code);

}  // namespace runner
