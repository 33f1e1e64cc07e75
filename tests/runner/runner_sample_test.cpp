// A sample for the runner: a case of each result it must tell apart, including those
// a runner can count as passed by mistake. Its check (run-stage-in-wine --expect) holds the result
// each one must get.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/facts.h"
#include "tests/support/screen_mode.h"

namespace {

constexpr char kHangArgument[] = "--hang-as-a-child";

TEST(RunnerSampleTest, Passes) {
  SUCCEED();
}

TEST(RunnerSampleTest, Fails) {
  ADD_FAILURE() << "failed on purpose";
}

TEST(RunnerSampleTest, IsSkipped) {
  GTEST_SKIP() << "skipped on purpose";
}

// Passes, and its report says so, and then the process crashes on its way out.
TEST(RunnerSampleTest, CrashesAfterItsReport) {
  std::atexit(
      [] { RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr); });
}

// Never ends, and neither does the program it starts: the runner must end both.
TEST(RunnerSampleTest, HangsWithAChild) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --hang-as-a-child";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &started));
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  Sleep(INFINITE);
}

// Changes the screen to another size the adapter lists, then ends as an uncaught exception in a
// destructor ends a program, with 3 and no report: nothing in it puts the screen back.
TEST(RunnerSampleTest, ChangesTheScreenAndAborts) {
  const auto other = tests::AnotherListedScreenSize();
  ASSERT_TRUE(other) << "the adapter lists no other size";
  ASSERT_TRUE(tests::ScreenMode::OfSize(*other).PutInForce());
  std::abort();
}

// Runs after the case above: the runner has put the screen back into the bed's mode.
TEST(RunnerSampleTest, FindsTheScreenInTheBedsMode) {
  EXPECT_TRUE(tests::Facts().screen.IsInForce())
      << "the bed's mode is " << tests::Facts().screen.Text() << ", the screen's "
      << tests::ScreenMode::Current().Text();
}

// GoogleTest's three ways to say disabled, which the runner must not run: each would fail.
TEST(RunnerSampleTest, DISABLED_WouldFail) {
  ADD_FAILURE() << "a disabled case ran";
}

template <class T>
class DISABLED_RunnerSampleTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<int>;
TYPED_TEST_SUITE(DISABLED_RunnerSampleTyped, SampleTypes);
TYPED_TEST(DISABLED_RunnerSampleTyped, WouldFail) {
  ADD_FAILURE() << "a disabled typed case ran";
}

class RunnerSampleRowTest : public ::testing::TestWithParam<int> {};
TEST_P(RunnerSampleRowTest, WouldFail) {
  ADD_FAILURE() << "a disabled row ran";
}
INSTANTIATE_TEST_SUITE_P(DISABLED_Rows, RunnerSampleRowTest, ::testing::Values(1));

}  // namespace

int main(int argc, char** argv) {
  // As every test program does: a crash ends the process at once, with its exception's code.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc == 2 && std::strcmp(argv[1], kHangArgument) == 0) {
    Sleep(INFINITE);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // A case that the list names and the program does not have: run by its name, the filter
  // matches nothing.
  if (GTEST_FLAG_GET(list_tests))
    std::printf("RunnerSampleGhostTest.\n  IsListedButNotThere\n");
  return result;
}
