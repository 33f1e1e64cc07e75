#pragma once

// The known differences between a test bed and Windows as the tests expect it, each named once,
// here, and named at the case it touches. A bed's row in tests/beds.txt says which of them it
// expects; every other skip fails its case, and so does an expected one that does not happen:
//   SkipIf, for what a bed cannot show at all: the case is skipped, with the difference's reason;
//   TodoIf, for what a bed gets wrong: one check runs and is expected to fail, as Wine's todo_wine
//   has it, and fails once it passes, so that a Wine that does what Windows does is noticed.

#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <string>
#include <utility>

namespace tests {

struct Difference {
  const char* name;    // as tests/beds.txt names it
  const char* reason;  // as a skip says it
};

// What the Wines do otherwise than Windows.
inline constexpr Difference Wine8ConsoleServerCrash{
    "Wine8ConsoleServerCrash",
    "Wine 8's server crashes when a console that lived across a display change is ended"};
inline constexpr Difference Wine8MakesEveryProcessPerMonitorAware{
    "Wine8MakesEveryProcessPerMonitorAware",
    "Wine 8 makes every process per-monitor DPI aware, whatever its manifest says"};
inline constexpr Difference NoWoW64OnWine8{
    "NoWoW64OnWine8",
    "Wine 8 runs a 32-bit program as a 32-bit process of its own, with no WoW64 in it"};
inline constexpr Difference WineTraceNeedsTheUnixSide{
    "WineTraceNeedsTheUnixSide",
    "Wine traces a program to the Unix side, which this bed has no drive to reach"};
inline constexpr Difference WineMakesNoLinks{
    "WineMakesNoLinks",
    "Wine makes no junction (FSCTL_SET_REPARSE_POINT is not supported) and no symbolic link "
    "through Win32 (CreateSymbolicLinkW says it made one and makes none)"};
// What a bed lacks that the cases need.
inline constexpr Difference No32BitPrograms{"No32BitPrograms",
                                            "32-bit programs do not run in this bed"};
inline constexpr Difference No32BitStandins{
    "No32BitStandins",
    "the 32-bit stand-ins were not built beside the tests (standins32\\): the build had no "
    "compiler for 32-bit Windows"};
inline constexpr Difference NoPackages{
    "NoPackages", "the installer packages were not built beside the tests (packages\\)"};
inline constexpr Difference NotElevated{
    "NotElevated",
    "a per-machine package installs only with elevation: run the tests from an elevated prompt"};
inline constexpr Difference SessionDpiIsNot96{
    "SessionDpiIsNot96",
    "Windows sets the system DPI when the user signs in, and this case needs 96: sign in with "
    "the display's scale at 100 % to run it"};
inline constexpr Difference SessionDpiIsNot144{
    "SessionDpiIsNot144",
    "Windows sets the system DPI when the user signs in, and this case needs 144: sign in with "
    "the display's scale at 150 % to run it"};
inline constexpr Difference NoUnixSide{
    "NoUnixSide", "Windows has no Unix side for the test stage to be kept from"};
inline constexpr Difference FewScreenModes{"FewScreenModes",
                                           "the display adapter lists too few screen sizes"};
inline constexpr Difference NoOtherHeightAtThisWidth{
    "NoOtherHeightAtThisWidth",
    "the display adapter lists no other height at the width the screen has"};
inline constexpr Difference KestrowInstalledHere{
    "KestrowInstalledHere",
    "a Kestrow is installed on this machine, and these tests would replace it: uninstall it to "
    "run them"};

inline constexpr const Difference* kDifferences[] = {&Wine8ConsoleServerCrash,
                                                     &Wine8MakesEveryProcessPerMonitorAware,
                                                     &NoWoW64OnWine8,
                                                     &WineTraceNeedsTheUnixSide,
                                                     &WineMakesNoLinks,
                                                     &No32BitPrograms,
                                                     &No32BitStandins,
                                                     &NoPackages,
                                                     &NotElevated,
                                                     &SessionDpiIsNot96,
                                                     &SessionDpiIsNot144,
                                                     &NoUnixSide,
                                                     &FewScreenModes,
                                                     &NoOtherHeightAtThisWidth,
                                                     &KestrowInstalledHere};

// Whether the bed this program runs in expects a skip for `difference`: its row names it, and the
// condition there holds for the bed's facts.
bool Expected(const Difference& difference);

// The message to skip the running case with, or nothing when it runs:
//   if (const auto skip = SkipIf(Wine8ConsoleServerCrash)) GTEST_SKIP() << *skip;
// With no observation, the case is skipped wherever its bed expects the difference. With one, what
// the case found that keeps it from running here (nothing: it can run), the case is skipped where
// both hold; where one holds without the other, it fails, saying which: a skip its bed does not
// expect, or an expected skip that did not happen.
std::optional<std::string> SkipIf(const Difference& difference);
std::optional<std::string> SkipIf(const Difference& difference,
                                  const std::optional<std::string>& observed);
// An observation for SkipIf: `what` was seen, if `seen`.
inline std::optional<std::string> Observed(bool seen, std::string what) {
  return seen ? std::optional<std::string>(std::move(what)) : std::nullopt;
}

// One check that a bed gets wrong, marked as Wine's todo_wine_if marks one ok(): where the bed
// expects `difference` (and `applies`: the check is one it touches), the check is expected to
// fail, and its failure counts as the case's skip, naming the difference; where it passes, the
// case fails, since a Wine that does what Windows does should be noticed and its row changed.
// Elsewhere it is an ordinary EXPECT_TRUE. The checks around it are never held back.
//   TodoIf(Wine8MakesEveryProcessPerMonitorAware, !row.asBuilt).Expect(FieldsShow(size)) << what;
class [[nodiscard]] TodoCheck {
 public:
  TodoCheck(const Difference& difference, bool expected, bool passed, std::source_location where);
  ~TodoCheck();
  TodoCheck(const TodoCheck&) = delete;
  TodoCheck& operator=(const TodoCheck&) = delete;

  template <class T>
  TodoCheck& operator<<(const T& value) {
    message_ << value;
    return *this;
  }

 private:
  const Difference& difference_;
  const bool expected_, passed_;
  const std::source_location where_;
  ::testing::Message message_;
};

class Todo {
 public:
  Todo(const Difference& difference, bool expected)
      : difference_(difference), expected_(expected) {}
  TodoCheck Expect(bool passed,
                   std::source_location where = std::source_location::current()) const {
    return TodoCheck(difference_, expected_, passed, where);
  }

 private:
  const Difference& difference_;
  bool expected_;
};
Todo TodoIf(const Difference& difference, bool applies = true);

// Fails a case that is skipped without a difference, and prints each expected skip as
//   Expected skip in bed wine8.x64: Suite.Case: Difference: reason
// which tools/test and the stage's runner list at their end. The main installs it.
::testing::TestEventListener* NewSkipListener();

}  // namespace tests
