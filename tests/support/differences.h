#pragma once

// The known differences between a test bed and Windows as the tests expect it, each named once,
// here, and named at the case it touches. A bed's row in tests/beds.txt says which of them it
// expects; every other skip fails its case, and so does an expected one that does not happen:
//   SKIP_IF, for what a bed cannot show at all: the case is skipped, with the difference's reason;
//   TodoIf, for what a bed gets wrong: one check runs and is expected to fail, as Wine's todo_wine
//   has it, and fails once it passes, so that a Wine that does what Windows does is noticed.

#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <string>
#include <utility>

namespace tests {

struct Bed;
struct BedFacts;

struct Difference {
  const char* name;    // as tests/beds.txt names it
  const char* reason;  // as a skip says it
};

// Every known difference, once: its name, as tests/beds.txt and the cases name it, and its reason,
// as a skip says it. A new difference is a new line here; kDifferences, which the check of the
// beds list reads, follows.
#define KESTROW_KNOWN_DIFFERENCES(DIFFERENCE)                                                     \
  /* What the Wines do otherwise than Windows. */                                                 \
  DIFFERENCE(Wine8ConsoleServerCrash,                                                             \
             "Wine 8's server crashes when a console that lived across a display change is "      \
             "ended")                                                                             \
  DIFFERENCE(Wine8MakesEveryProcessPerMonitorAware,                                               \
             "Wine 8 makes every process per-monitor DPI aware, whatever its manifest says")      \
  DIFFERENCE(NoWoW64OnWine8,                                                                      \
             "Wine 8 runs a 32-bit program as a 32-bit process of its own, with no WoW64 in it")  \
  DIFFERENCE(WineTraceNeedsTheUnixSide,                                                           \
             "Wine traces a program to the Unix side, which this bed has no drive to reach")      \
  DIFFERENCE(WineElevatesWithoutAsking,                                                           \
             "Wine starts a program whose manifest asks for elevation, elevated and without "     \
             "asking, for a user whose programs run unelevated: Windows refuses such a start "    \
             "(CreateProcessW fails with 740)")                                                   \
  DIFFERENCE(WineMakesNoLinks,                                                                    \
             "Wine makes no junction (FSCTL_SET_REPARSE_POINT is not supported) and no symbolic " \
             "link through Win32 (CreateSymbolicLinkW says it made one and makes none)")          \
  /* What a bed lacks that the cases need. */                                                     \
  DIFFERENCE(No32BitPrograms, "32-bit programs do not run in this bed")                           \
  DIFFERENCE(No32BitStandins,                                                                     \
             "the 32-bit stand-ins were not built beside the tests (standins32\\): the build "    \
             "had no compiler for 32-bit Windows")                                                \
  DIFFERENCE(NoPackages, "the installer packages were not built beside the tests (packages\\)")   \
  DIFFERENCE(NotElevated,                                                                         \
             "a per-machine package installs only with elevation: run the tests from an "         \
             "elevated prompt")                                                                   \
  DIFFERENCE(SessionDpiIsNot96,                                                                   \
             "Windows sets the system DPI when the user signs in, and this case needs 96: sign "  \
             "in with the display's scale at 100 % to run it")                                    \
  DIFFERENCE(SessionDpiIsNot144,                                                                  \
             "Windows sets the system DPI when the user signs in, and this case needs 144: sign " \
             "in with the display's scale at 150 % to run it")                                    \
  DIFFERENCE(NoUnixSide, "Windows has no Unix side for the test stage to be kept from")           \
  DIFFERENCE(FewScreenModes, "the display adapter lists too few screen sizes")                    \
  DIFFERENCE(NoOtherHeightAtThisWidth,                                                            \
             "the display adapter lists no other height at the width the screen has")             \
  DIFFERENCE(KestrowInstalledHere,                                                                \
             "a Kestrow is installed on this machine, and these tests would replace it: "         \
             "uninstall it to run them")

#define KESTROW_DEFINE_DIFFERENCE(name, reason) inline constexpr Difference name{#name, reason};
KESTROW_KNOWN_DIFFERENCES(KESTROW_DEFINE_DIFFERENCE)
#undef KESTROW_DEFINE_DIFFERENCE

#define KESTROW_LIST_DIFFERENCE(name, reason) &name,
inline constexpr const Difference* kDifferences[] = {
    KESTROW_KNOWN_DIFFERENCES(KESTROW_LIST_DIFFERENCE)};
#undef KESTROW_LIST_DIFFERENCE

// Whether the bed this program runs in expects a skip for `difference`: its row names it, and the
// condition there holds for the bed's facts.
bool Expected(const Difference& difference);

// The message to skip the running case with, or nothing when it runs. With no observation, the
// case is skipped wherever its bed expects the difference. With one, what the case found that
// keeps it from running here (nothing: it can run), the case is skipped where both hold; where one
// holds without the other, it fails, saying which: a skip its bed does not expect, or an expected
// skip that did not happen. Cases write it as SKIP_IF, below.
std::optional<std::string> SkipIf(const Difference& difference);
std::optional<std::string> SkipIf(const Difference& difference,
                                  const std::optional<std::string>& observed);
// An observation for SkipIf: `what` was seen, if `seen`.
inline std::optional<std::string> ObservedIf(bool seen, std::string what) {
  return seen ? std::optional<std::string>(std::move(what)) : std::nullopt;
}

// Skips the running case where SkipIf says so, with its message and whatever is streamed after:
//   SKIP_IF(tests::FewScreenModes, TooFewScreenSizes(2));
//   SKIP_IF(tests::NotElevated, ObservedIf(!elevated, "this program runs unelevated"));
// As GTEST_SKIP, it returns from the function it is written in: in a case or its fixture's SetUp,
// the case ends there; in a helper, the caller goes on unless it asks IsSkipped().
// (A loop that its body leaves at once, rather than an if, so that an else after it, or an if
// before it, is never taken for the macro's own.)
#define SKIP_IF(...)                                                        \
  for (const auto kestrowSkip = ::tests::SkipIf(__VA_ARGS__); kestrowSkip;) \
  GTEST_SKIP() << *kestrowSkip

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

// For the cases that check SkipIf and TodoIf themselves: while it lives, they follow `bed` and
// `facts`, which must outlive it, instead of the bed this program runs in.
class ScopedBedForSkips {
 public:
  ScopedBedForSkips(const Bed& bed, const BedFacts& facts);
  ~ScopedBedForSkips();
  ScopedBedForSkips(const ScopedBedForSkips&) = delete;
  ScopedBedForSkips& operator=(const ScopedBedForSkips&) = delete;
};

// Fails a case that is skipped without a difference, and prints each expected skip as
//   Expected skip in bed wine8.x64: Suite.Case: Difference: reason
// which tools/test and the runner list at their end. The main installs it.
::testing::TestEventListener* NewSkipListener();

}  // namespace tests
