#pragma once

// What the runner reads and decides, apart from running anything: the list of the test programs
// and the beds each runs in, a program's list of its cases, the report GoogleTest writes for one
// case, and from those, what the case printed and how its process ended, the case's result. A case
// passes only on evidence that it ran and did not fail; anything else the runner cannot account
// for is a failure that says what it saw. And the list of what skipped, as every run ends with it.
// The report is GoogleTest's JSON (--gtest_output=json:), read with nlohmann-json.

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bed_rows.h"

namespace runner {

// A row of programs.txt, which the build writes beside the test programs and into the stage: a
// test program, the exes its cases drive (x64, i686), and how it runs:
//   once            in the first bed only that drives one of its exes (it only reads files);
//   no-unix-drive   only in beds with no drive to the Unix side (and on Windows);
//   limit=SECONDS   how long one of its cases may run (900 s where none is given).
struct TestProgram {
  std::string file;  // "e2e_tests.exe"
  std::vector<std::string> exes;
  bool once = false;
  bool noUnixDrive = false;
  unsigned limitSeconds = 900;
  bool operator==(const TestProgram&) const = default;
};
// Throws std::invalid_argument naming the row it cannot read.
std::vector<TestProgram> ParsePrograms(std::string_view text);

// Whether `program` runs in `bed`, one of `family`, the beds of one platform (the Wine ones, or
// Windows'), in the order of the beds list.
bool RunsIn(const TestProgram& program, const tests::Bed& bed,
            const std::vector<tests::Bed>& family);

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
  std::optional<std::string> report;  // the JSON report's text; nothing if it could not be read
  std::string output{};               // what it printed
};

// The result of case `name` from how its process ended, the report it wrote and what it printed:
// a pass, or a skip, only where GoogleTest's own lines for the case are in its output too
// ("[ RUN      ]", then "[       OK ]" or "[  SKIPPED ]"), so that a report of nothing run, as a
// global environment that skips writes one, is no pass. A skip's reason is the message GoogleTest
// printed for it, which its JSON report does not hold.
CaseResult Judge(std::string_view name, const CaseEnd& end);

// An exit code as a developer looks it up: in hex where it is an NTSTATUS (0xC0000005), in
// decimal otherwise.
std::string ExitCodeText(DWORD code);

// The line a test program prints for a skip its bed expects, "Expected skip in bed B:
// Suite.Case: Difference: reason", each one found in `text` (a case's output, ctest's log).
std::vector<std::string> SkipLines(std::string_view text);
// Those lines grouped by bed, then reason, each case under its reason, once, as a run ends:
//   What skipped, and why:
//     in bed wine8.x64:
//       Wine8ConsoleServerCrash: Wine 8's server crashes ...
//         ScreenWatchTest.AConsoleChildIsStartedAfreshInANewConsoleAtEachChange
// Nothing where there are none.
std::string WhatSkipped(const std::vector<std::string>& skipLines);

}  // namespace runner
