// What the runner makes of a program's list of cases and of a case's report and end: only a
// report that shows the case ran, from a process that ended with 0, counts it as passed.

#include "runner_reading.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using runner::CaseEnd;
using runner::Judge;
using runner::Outcome;

// A JSON report as GoogleTest writes it for one case, around that case's object.
std::string Report(const std::string& suites) {
  // The counts are fixed at one test and no failures whatever `suites` holds, so even a report
  // built around `kFailure` says "failures": 0 at its top. The rows differ in the case objects
  // alone. An empty `suites` leaves an empty "testsuites" array, which is the ReportOfNoCase row.
  return "{\n  \"tests\": 1,\n  \"failures\": 0,\n  \"disabled\": 0,\n  \"errors\": 0,\n"
         "  \"time\": \"0.01s\",\n  \"name\": \"AllTests\",\n  \"testsuites\": [\n" +
         suites + "\n  ]\n}\n";
}
std::string Suite(const std::string& name, const std::string& body) {
  return "    {\n      \"name\": \"" + name + "\",\n      \"tests\": 1,\n      \"testsuite\": [\n" +
         body + "\n      ]\n    }";
}
// Two suites' objects, as the report lists them.
std::string And(const std::string& first, const std::string& second) {
  return first + ",\n" + second;
}
// Gives the case already wrapped in a suite of its own, ready for `Report` or `And`. An empty
// `result` leaves the attribute out instead of writing an empty one. `failures` is a whole
// "failures" member without a leading comma.
std::string Case(const std::string& suite, const std::string& name, const std::string& status,
                 const std::string& result, const std::string& failures = "") {
  std::string text = "        {\n          \"name\": \"" + name +
                     "\",\n          \"file\": \"t.cpp\",\n          \"line\": 7,\n          "
                     "\"status\": \"" +
                     status + "\",\n" +
                     (result.empty() ? "" : "          \"result\": \"" + result + "\",\n") +
                     "          \"time\": \"0.001s\",\n          \"classname\": \"" + suite + "\"";
  // "classname" is written without a comma after it, since JSON allows none before the closing
  // brace; the comma comes with the failures where there are some.
  return Suite(suite, text + (failures.empty() ? "" : ",\n" + failures) + "\n        }");
}

// One row of the table. `label` becomes part of the test's name, so it must be unique and hold
// nothing but letters, digits and underscores.
struct JudgeRow {
  const char* label;
  CaseEnd end;
  Outcome outcome;
  const char* says;  // a part of the reason given
};
// GoogleTest finds this by argument lookup and prints the label for a row; without it, it would
// print the struct's raw bytes.
void PrintTo(const JudgeRow& row, std::ostream* out) {
  *out << row.label;
}

// The message starts with the failure's place and then holds escaped quotes, an escaped newline
// and a "} ]" inside the string. A reader that counted brackets without minding strings would end
// the case's object there.
const std::string kFailure =
    "          \"failures\": [\n            {\n              \"failure\": \"t.cpp:9\\nExpected "
    "equality of \\\"a\\\" & b\\n} ] <failure\",\n              \"type\": \"\"\n            }\n"
    "          ]";

// GoogleTest's own lines for case A.B in its output, as it prints them for a pass and a skip, with
// the skip's message, which its JSON report does not hold.
const std::string kRanAndPassed =
    "Test bed wine8.x64: Wine 8.0\r\n[ RUN      ] A.B\r\n[       OK ] A.B (3 ms)\r\n";
// These lines end in a bare \n and those of `kRanAndPassed` in \r\n, so the rows cover both line
// ends.
const std::string kRanAndSkipped =
    "[ RUN      ] A.B\nt.cpp:9: Skipped\nExpected skip in bed wine8.x64: NoWoW64OnWine8\n"
    "\n[  SKIPPED ] A.B (0 ms)\n";

// Members a row leaves out keep the defaults of `CaseEnd`. Several failing rows give no output,
// yet expect the failure's words, the exit code or the report's fault as the reason: those must
// win over the complaint that the output does not show the case. In ReportCutShort the report's
// head takes 124 characters, so a cut at 150 falls just after the suite's name, with its objects
// still open and no case reached.
const JudgeRow kJudgeRows[] = {
    {"Passed",
     {.report = Report(Case("A", "B", "RUN", "COMPLETED")), .output = kRanAndPassed},
     Outcome::Passed,
     ""},
    {"PassedWithoutAResultAttribute",
     {.report = Report(Case("A", "B", "RUN", "")), .output = kRanAndPassed},
     Outcome::Passed,
     ""},
    {"PassedAmongOthers",
     {.report = Report(
          And(Case("Z", "B", "RUN", "COMPLETED", kFailure), Case("A", "B", "RUN", "COMPLETED"))),
      .output = kRanAndPassed},
     Outcome::Passed,
     ""},
    // What a global environment that skips in its SetUp leaves: a report of a case that ran, and
    // an output in which nothing ran.
    {"ReportOfAPassThatTheOutputDoesNotShow",
     {.report = Report(Case("A", "B", "RUN", "COMPLETED")),
      .output = "[==========] Running 1 test from 1 test suite.\n[  SKIPPED ] 1 test\n"},
     Outcome::Failed,
     "its output does not show it"},
    {"OutputOfAnotherCase",
     {.report = Report(Case("A", "B", "RUN", "COMPLETED")),
      .output = "[ RUN      ] A.BC\n[       OK ] A.BC (1 ms)\n"},
     Outcome::Failed,
     "its output does not show it"},
    {"ReportOfASkipThatTheOutputDoesNotShow",
     {.report = Report(Case("A", "B", "RUN", "SKIPPED")), .output = kRanAndPassed},
     Outcome::Failed,
     "no \"[ RUN      ] A.B\" and \"[  SKIPPED ] A.B\""},
    {"Failed",
     {.exitCode = 1, .report = Report(Case("A", "B", "RUN", "COMPLETED", kFailure))},
     Outcome::Failed,
     "Expected equality"},
    {"Skipped",
     {.report = Report(Case("A", "B", "RUN", "SKIPPED")), .output = kRanAndSkipped},
     Outcome::Skipped,
     "Expected skip in bed wine8.x64: NoWoW64OnWine8"},
    {"CrashedAfterItsReport",
     {.exitCode = 0xC0000005, .report = Report(Case("A", "B", "RUN", "COMPLETED"))},
     Outcome::Failed,
     "ended with 0xC0000005 after its report"},
    {"CrashedAfterItsSkip",
     {.exitCode = 0xC0000005, .report = Report(Case("A", "B", "RUN", "SKIPPED"))},
     Outcome::Failed,
     "0xC0000005"},
    {"WroteNoReport",
     {.exitCode = 0xC0000135, .report = std::nullopt},
     Outcome::Failed,
     "ended with 0xC0000135, and it wrote no report"},
    {"ReportOfNoCase", {.report = Report("")}, Outcome::Failed, "the filter matched nothing"},
    {"ReportOfAnotherCase",
     {.report = Report(Case("A", "C", "RUN", "COMPLETED"))},
     Outcome::Failed,
     "holds A.C, not this case"},
    {"NotRun",
     {.report = Report(Case("A", "B", "NOTRUN", "SUPPRESSED"))},
     Outcome::Failed,
     "did not run (status \"NOTRUN\", result \"SUPPRESSED\")"},
    {"ResultNotCompleted",
     {.report = Report(Case("A", "B", "RUN", "INTERRUPTED"))},
     Outcome::Failed,
     "result \"INTERRUPTED\""},
    {"ReportCutShort",
     {.report = Report(Case("A", "B", "RUN", "COMPLETED")).substr(0, 150)},
     Outcome::Failed,
     "cannot be read"},
    {"ReportNotJson", {.report = "\xFF\xFE<\0t"}, Outcome::Failed, "cannot be read"},
    {"ReportOfAnotherShape", {.report = "{\"testsuites\": 3}"}, Outcome::Failed, "cannot be read"},
    {"TimedOut",
     {.timedOut = true, .limitSeconds = 5, .report = std::nullopt},
     Outcome::TimedOut,
     "limit of 5 s"},
};

// TEST_P registers its cases under "Rows/JudgeTest", so the plain TESTs named JudgeTest below form
// a separate suite and do not clash with this fixture.
class JudgeTest : public ::testing::TestWithParam<JudgeRow> {};

TEST_P(JudgeTest, CountsAPassOnlyWhereTheReportShowsTheCaseRanAndItEndedWithZero) {
  const JudgeRow& row = GetParam();
  const runner::CaseResult result = Judge("A.B", row.end);
  EXPECT_EQ(result.outcome, row.outcome) << result.why;
  // An empty `says` is found at position 0 of any string, so the rows that expect a pass do not
  // check the reason.
  EXPECT_NE(result.why.find(row.says), std::string::npos) << result.why;
}

INSTANTIATE_TEST_SUITE_P(Rows, JudgeTest, ::testing::ValuesIn(kJudgeRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(JudgeTest, GivesTheFailuresOwnWordsUnescapedWithoutTheirPlace) {
  // The place "t.cpp:9" goes with its line, the escaped quotes become plain ones, and the newline
  // after "b" becomes a space, so the reason fits on one line.
  EXPECT_EQ(Judge("A.B", {.report = Report(Case("A", "B", "RUN", "COMPLETED", kFailure))}).why,
            "Expected equality of \"a\" & b } ] <failure");
  // Escapes as JSON writes them, and a byte that is no UTF-8, as a case may print one.
  const std::string message =
      "          \"failures\": [ { \"failure\": \"\\u003Cx> 'y' \\u0041 \\t\xE9t\xC3\xA9 \xC0\xAF "
      "\xED\xA0\x80\xF0\x9F\x98\x80\", \"type\": \"\" } ]";
  EXPECT_EQ(Judge("A.B", {.report = Report(Case("A", "B", "RUN", "COMPLETED", message))}).why,
            "<x> 'y' A \t?t\xC3\xA9 ?? ???\xF0\x9F\x98\x80");
}

TEST(JudgeTest, GivesASkipsReasonAsItsOutputPrintedIt) {
  // A.BC comes first and begins with the name asked for, so a search by prefix would give "not
  // this one". In A.B's own part, "said first" stands before the "Skipped" line and is no part of
  // the reason.
  const std::string output =
      "[ RUN      ] A.BC\nt.cpp:2: Skipped\nnot this one\n[  SKIPPED ] A.BC (0 ms)\n"
      "[ RUN      ] A.B\r\nsaid first\r\nt.cpp:9: Skipped\r\nfirst line\r\nsecond line\r\n\r\n"
      "[  SKIPPED ] A.B (1 ms)\r\n";
  const runner::CaseResult result =
      Judge("A.B", {.report = Report(Case("A", "B", "RUN", "SKIPPED")), .output = output});
  EXPECT_EQ(result.outcome, Outcome::Skipped);
  EXPECT_EQ(result.why, "first line second line");
}

TEST(ListedCasesTest, NamesEachCaseAsAFilterDoesAndSetsApartTheDisabledAsGoogleTestDoes) {
  // A suite's line ends in a dot, its cases are indented by two spaces, and what follows "  #" is
  // no part of a name. DISABLED_ counts at the start of a suite's or case's name or right after a
  // slash, so Rows/DISABLED_Suite is disabled and NOT_DISABLED_Suite runs.
  const char* listing =
      "StartupTest.\n"
      "  StartsTheChild\n"
      "  DISABLED_Slow\n"
      "Rows/ManifestDpiTest.\n"
      "  Case/AsBuilt  # GetParam() = 16-byte object <00-01>\n"
      "  Case/DISABLED_Row  # GetParam() = 1\n"
      "Typed/0.  # TypeParam = int\n"
      "  Works\n"
      "DISABLED_Whole.\n"
      "  Case\n"
      "DISABLED_T/0.  # TypeParam = int\n"
      "  Case\n"
      "DISABLED_Rows/Suite.\n"
      "  Case/0  # GetParam() = 1\n"
      "Rows/DISABLED_Suite.\n"
      "  Case/0  # GetParam() = 1\n"
      "NOT_DISABLED_Suite.\n"
      "  Case\n";
  const runner::Listing listed = runner::ListedCases(listing);
  EXPECT_EQ(listed.cases, (std::vector<std::string>{"StartupTest.StartsTheChild",
                                                    "Rows/ManifestDpiTest.Case/AsBuilt",
                                                    "Typed/0.Works", "NOT_DISABLED_Suite.Case"}));
  EXPECT_EQ(listed.disabled,
            (std::vector<std::string>{"StartupTest.DISABLED_Slow",
                                      "Rows/ManifestDpiTest.Case/DISABLED_Row",
                                      "DISABLED_Whole.Case", "DISABLED_T/0.Case",
                                      "DISABLED_Rows/Suite.Case/0", "Rows/DISABLED_Suite.Case/0"}));
  // An empty listing is no error here; `ListCases` in the runner turns it into the fault "it lists
  // no case".
  EXPECT_TRUE(runner::ListedCases("").cases.empty());
  EXPECT_EQ(runner::ListedCases("A.\r\n  B\r\n").cases, std::vector<std::string>{"A.B"});
}

TEST(ListedCasesTest, RefusesWhatIsNotAListOfCases) {
  // An indented line needs a suite above it to be named by. The runner catches this exception and
  // reports that the list cannot be read, so stray output is not taken for cases.
  EXPECT_THROW(runner::ListedCases("  CaseBeforeAnySuite\n"), std::invalid_argument);
  EXPECT_THROW(runner::ListedCases("err:module:import_dll Library x.dll not found\n"),
               std::invalid_argument);
}

TEST(ParseProgramsTest, ReadsEachProgramWithTheExesItDrivesAndHowItRuns) {
  const auto programs = runner::ParsePrograms(
      "# comment\r\ne2e_tests.exe x64 i686 limit=600\r\n\r\nunit_tests.exe x64 once\r\n"
      "stage_tests.exe x64 no-unix-drive limit=60\r\n");
  // An ASSERT, since the lines below index the vector and must not run past its end.
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[0],
            (runner::TestProgram{"e2e_tests.exe", {"x64", "i686"}, false, false, 600}));
  // Without limit= a program gets 900 s. The first flag is `once`, the second no-unix-drive.
  EXPECT_EQ(programs[1], (runner::TestProgram{"unit_tests.exe", {"x64"}, true, false, 900}));
  EXPECT_EQ(programs[2], (runner::TestProgram{"stage_tests.exe", {"x64"}, false, true, 60}));
  // In turn: no exe named, an exe that is neither x64 nor i686, a limit without a number, a limit
  // of zero, and a number with a letter after it.
  for (const char* broken : {"e2e_tests.exe\n", "e2e_tests.exe x86\n", "e2e_tests.exe x64 limit=\n",
                             "e2e_tests.exe x64 limit=0\n", "e2e_tests.exe x64 limit=9s\n"}) {
    SCOPED_TRACE(broken);
    EXPECT_THROW(runner::ParsePrograms(broken), std::invalid_argument);
  }
}

// Which program runs in which bed, by the rows of programs.txt and the beds of one Win32.
TEST(RunsInTest, AProgramRunsWhereItsExeIsOnceInTheFirstSuchBedAndWithNoUnixDriveOnlyThere) {
  // The order matters: a program marked `once` runs in the first bed of this list that suits it.
  // a.stage drives the same x64 exe as a.x64 and differs in having no Unix drive.
  const std::vector<tests::Bed> wine = tests::ParseBeds(
      "a.x64    wine8   x64   build  unix-drive\n"
      "a.i686   wine8   i686  build  unix-drive\n"
      "a.stage  wine8   x64   stage  no-unix-drive\n"
      "b.x64    wine10  x64   build  unix-drive\n");
  // Windows beds give "-" for the drive, and the rows expect a no-unix-drive program to run there
  // all the same.
  const std::vector<tests::Bed> windows = tests::ParseBeds(
      "w.x64   windows  x64   -  -\n"
      "w.i686  windows  i686  -  -\n");
  // The last row shows that `once` chooses among the beds that suit the program in every other
  // way: "x64 once no-unix-drive" gives a.stage, although a.x64 is the first x64 bed.
  const struct {
    const char* program;
    const char* winesBeds;    // where it runs, of the Wine beds above
    const char* windowsBeds;  // of Windows'
  } rows[] = {
      {"p.exe x64 i686", "a.x64 a.i686 a.stage b.x64", "w.x64 w.i686"},
      {"p.exe i686", "a.i686", "w.i686"},
      {"p.exe x64 once", "a.x64", "w.x64"},
      {"p.exe i686 once", "a.i686", "w.i686"},
      {"p.exe x64 no-unix-drive", "a.stage", "w.x64"},
      {"p.exe x64 once no-unix-drive", "a.stage", "w.x64"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    const runner::TestProgram program = runner::ParsePrograms(row.program).at(0);
    for (const auto& [family, expected] :
         {std::pair{&wine, row.winesBeds}, std::pair{&windows, row.windowsBeds}}) {
      // The names are joined in the beds' order, so one comparison catches a missing bed as well
      // as one too many.
      std::string runsIn;
      for (const tests::Bed& bed : *family)
        if (runner::RunsIn(program, bed, *family))
          runsIn += (runsIn.empty() ? "" : " ") + bed.name;
      EXPECT_EQ(runsIn, expected);
    }
  }
}

TEST(WhatSkippedTest, GroupsTheSkipLinesByBedAndReasonEachCaseOnce) {
  const std::string log =
      "Test bed wine8.x64: Wine 8.0\r\n"
      "Expected skip in bed wine8.x64: S.One: Wine8X: it is so\r\n"
      "  Expected skip in bed wine8.x64: S.Two: Wine8X: it is so\n"
      "Expected skip in bed wine10.x64: S.One: Other: because\n"
      "Expected skip in bed wine8.x64: S.One: Wine8X: it is so\n"
      "not Expected skip in bed x: a: b: c\n";
  const std::vector<std::string> lines = runner::SkipLines(log);
  // Of the six lines, the bed's heading and the one that starts with "not" are left out, while the
  // indented one counts. The repeated S.One line is kept here; `WhatSkipped` is what drops it.
  EXPECT_EQ(lines.size(), 4u);
  // The beds come out in text order, not in the log's: "wine10" sorts before "wine8", since '1' is
  // less than '8'.
  EXPECT_EQ(runner::WhatSkipped(lines),
            "What skipped, and why:\n"
            "  in bed wine10.x64:\n"
            "    Other: because\n"
            "      S.One\n"
            "  in bed wine8.x64:\n"
            "    Wine8X: it is so\n"
            "      S.One\n"
            "      S.Two\n");
  // With no skips there is no heading either, so the runner can print the result without asking
  // first.
  EXPECT_EQ(runner::WhatSkipped({}), "");
}

TEST(ExitCodeTextTest, WritesAStatusInHexAndAnExitCodeInDecimal) {
  EXPECT_EQ(runner::ExitCodeText(0xC0000005), "0xC0000005");
  EXPECT_EQ(runner::ExitCodeText(1), "1");
  EXPECT_EQ(runner::ExitCodeText(259), "259");
}

}  // namespace
