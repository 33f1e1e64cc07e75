// How the launcher ends with the session, told as Windows tells every top-level window: first
// asked (WM_QUERYENDSESSION), then told whether the session ends after all (WM_ENDSESSION), with
// why in lParam: a logoff, a shutdown (0), or the Restart Manager closing it for an update.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "what_cases_use.h"
#include "tests/support/platform.h"

namespace e2e {
namespace {

// One way a session may end, and what it must end.
struct SessionEnd {
  const char* name;
  bool ending;    // WM_ENDSESSION's wParam: whether the session ends after all
  LPARAM reason;  // the lParam of both messages
  bool launcherEnds;
  std::optional<DWORD> childExitCode;  // none: the child runs on
};

// At logoff and shutdown Windows ends the child itself, as it ends every program of the session,
// so that the child can save its work. An end called off changes nothing.
const SessionEnd kSessionEnds[] = {
    {"CloseApp", true, ENDSESSION_CLOSEAPP, true, 1},
    {"Logoff", true, static_cast<LPARAM>(ENDSESSION_LOGOFF), true, std::nullopt},
    {"Shutdown", true, 0, true, std::nullopt},
    {"LogoffCalledOff", false, static_cast<LPARAM>(ENDSESSION_LOGOFF), false, std::nullopt},
    {"CloseAppCalledOff", false, ENDSESSION_CLOSEAPP, false, std::nullopt},
};

class EndSessionTest : public LauncherFixture, public ::testing::WithParamInterface<SessionEnd> {
 protected:
  EndSessionTest() : LauncherFixture({.standin = kConsoleStandin}) {}

  // Whether the window agrees that the session may end. Windows gives an application 5 s to answer
  // before it offers the user to end it, as it would a hung one: here that is 5 s of a quiet
  // machine, stretched as every wait is. An answer that comes late on a busy machine is still an
  // answer: SMTO_ABORTIFHUNG would give up at once on a window whose thread has taken no message
  // for 5 s, as an emulated exe's may not have while it starts its child, and Wine takes no heed
  // of start-up there as Windows does.
  static bool AgreesToEnd(HWND window, LPARAM reason) {
    DWORD_PTR agreed = FALSE;
    const bool answered = SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, reason, SMTO_NORMAL,
                                              Milliseconds(), &agreed) != 0;
    return answered && agreed != FALSE;
  }
  static void TellEnd(HWND window, bool ending, LPARAM reason) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_ENDSESSION, ending ? TRUE : FALSE, reason, SMTO_NORMAL,
                        Milliseconds(), &ignored);
  }
  static UINT Milliseconds() {
    return static_cast<UINT>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Within(5s)).count());
  }
};

TEST_P(EndSessionTest, EndsTheLauncherAndTheChildAsWindowsTellsIt) {
  const SessionEnd& end = GetParam();
  const Launcher launcher = Launcher::UnderTest();
  const auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);
  const auto child = OpenForExitCode(reports[0].pid);
  ASSERT_TRUE(child);
  const HWND window = launcher.Window();
  ASSERT_NE(window, nullptr);

  EXPECT_TRUE(AgreesToEnd(window, end.reason));
  TellEnd(window, end.ending, end.reason);
  if (end.launcherEnds)
    EXPECT_EQ(launcher.ExitCode(Within(5s)), 0u);
  else
    EXPECT_FALSE(launcher.ExitCode(2s).has_value());
  if (end.childExitCode)
    EXPECT_EQ(ExitCodeAfter(child.get(), Within(5s)), end.childExitCode);
  else
    EXPECT_FALSE(ExitCodeAfter(child.get(), 1s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Sessions, EndSessionTest, ::testing::ValuesIn(kSessionEnds),
                         [](const auto& info) { return std::string(info.param.name); });

using RestartRegistrationTest = LauncherFixture;

TEST_F(RestartRegistrationTest, RegistersForTheRestartManagerToStartItAgainAfterAnUpdateOnly) {
  InstallChild(kConsoleStandin);
  constexpr DWORD kFlags = RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT;
  if (!tests::UnderWine()) {
    // Windows keeps the registration for the Restart Manager, which reads it from outside.
    const Launcher launcher = Launcher::UnderTest();
    ASSERT_EQ(WaitForReports(1, StartUpDeadline()).size(), 1u);
    wchar_t commandLine[RESTART_MAX_CMD_LINE] = L"?";
    DWORD length = RESTART_MAX_CMD_LINE, flags = 0;
    ASSERT_EQ(GetApplicationRestartSettings(launcher.Process(), commandLine, &length, &flags),
              S_OK);
    EXPECT_EQ(std::wstring(commandLine), L"");  // started again as it was: with no arguments
    EXPECT_EQ(flags, kFlags);
    return;
  }
  // Wine only traces the registration, with the arguments it was given.
  SKIP_IF(tests::WineTraceNeedsTheUnixSide, Launcher::WineTraceUnavailable())
      << " (Wine keeps no registration to read back)";
  const Launcher launcher = Launcher::Traced(L"fixme+process");
  ASSERT_EQ(WaitForReports(1, StartUpDeadline()).size(), 1u);
  const std::string expected = "RegisterApplicationRestart ((null)," + std::to_string(kFlags) + ")";
  EXPECT_TRUE(WaitUntil([&] { return launcher.WineTrace().find(expected) != std::string::npos; },
                        Within(5s)))
      << launcher.WineTrace();
}

}  // namespace
}  // namespace e2e
