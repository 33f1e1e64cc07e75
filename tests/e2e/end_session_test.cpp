// How the launcher ends with the session, told as Windows tells every top-level window: first
// asked (WM_QUERYENDSESSION), then told whether the session ends after all (WM_ENDSESSION), with
// why in lParam: a logoff, a shutdown (0), or the Restart Manager closing it for an update.

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace e2e {
namespace {

class EndSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallChild(L"standin_console_child.exe"); }

  // Whether the window agrees that the session may end.
  static bool AgreesToEnd(HWND window, LPARAM reason) {
    DWORD_PTR agreed = FALSE;
    const bool answered = SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, reason,
                                              SMTO_ABORTIFHUNG, Milliseconds(), &agreed) != 0;
    return answered && agreed != FALSE;
  }
  static void TellEnd(HWND window, bool ending, LPARAM reason) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_ENDSESSION, ending ? TRUE : FALSE, reason, SMTO_ABORTIFHUNG,
                        Milliseconds(), &ignored);
  }
  static UINT Milliseconds() {
    return static_cast<UINT>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Within(5s)).count());
  }
};

TEST_F(EndSessionTest, CloseAppFromTheRestartManagerEndsTheChildWithExitCodeOneAndThenTheLauncher) {
  const Launcher launcher;
  const auto reports = WaitForReports(1, Within(10s));
  ASSERT_EQ(reports.size(), 1u);
  const auto child = OpenForExitCode(reports[0].pid);
  ASSERT_TRUE(child);
  const HWND window = launcher.Window();
  ASSERT_NE(window, nullptr);

  EXPECT_TRUE(AgreesToEnd(window, ENDSESSION_CLOSEAPP));
  TellEnd(window, true, ENDSESSION_CLOSEAPP);
  EXPECT_EQ(ExitCodeAfter(child.get(), Within(5s)), 1u);
  EXPECT_EQ(launcher.ExitCode(Within(5s)), 0u);
}

TEST_F(EndSessionTest, AtLogoffAndShutdownOnlyTheLauncherEndsAndAnEndCalledOffEndsNothing) {
  struct Case {
    const char* what;
    bool ending;
    LPARAM reason;
  };
  // Windows ends the child itself at logoff and shutdown, as it ends every program of the
  // session, so that the child can save its work.
  for (const Case& c :
       {Case{"logoff", true, static_cast<LPARAM>(ENDSESSION_LOGOFF)}, Case{"shutdown", true, 0},
        Case{"a logoff called off", false, static_cast<LPARAM>(ENDSESSION_LOGOFF)},
        Case{"a close for an update called off", false, ENDSESSION_CLOSEAPP}}) {
    SCOPED_TRACE(c.what);
    const Launcher launcher;
    const auto reports = WaitForReports(1, Within(10s));
    ASSERT_EQ(reports.size(), 1u);
    const auto child = OpenForExitCode(reports[0].pid);
    ASSERT_TRUE(child);
    const HWND window = launcher.Window();
    ASSERT_NE(window, nullptr);

    EXPECT_TRUE(AgreesToEnd(window, c.reason));
    TellEnd(window, c.ending, c.reason);
    if (c.ending) {
      EXPECT_EQ(launcher.ExitCode(Within(5s)), 0u);
    } else {
      EXPECT_FALSE(launcher.ExitCode(Within(2s)).has_value());
    }
    EXPECT_FALSE(ExitCodeAfter(child.get(), Within(1s)).has_value());
  }
}

TEST_F(EndSessionTest, RegistersForTheRestartManagerToStartItAgainAfterAnUpdateOnly) {
  // Wine only traces the registration, with the arguments it was given.
  const Launcher launcher(L"fixme+process");
  ASSERT_EQ(WaitForReports(1, Within(10s)).size(), 1u);
  const std::string expected =
      "RegisterApplicationRestart ((null)," +
      std::to_string(RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT) + ")";
  EXPECT_NE(launcher.WineTrace().find(expected), std::string::npos) << launcher.WineTrace();
}

}  // namespace
}  // namespace e2e
