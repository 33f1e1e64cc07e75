// Starting and ending the child, from inside: the real launcher window is built in this process,
// so the child's record and its handles can be looked at directly.

#include <gtest/gtest.h>

#include "forms/exceptions.h"
#include "in_process_launcher.h"

namespace e2e {
namespace {

using launcher::EndChildProgram;
using launcher::Halvane;
using launcher::ProcessInfo;

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

bool SameRecord(const PROCESS_INFORMATION& a, const PROCESS_INFORMATION& b) {
  return a.hProcess == b.hProcess && a.hThread == b.hThread && a.dwProcessId == b.dwProcessId &&
         a.dwThreadId == b.dwThreadId;
}

std::wstring CurrentDirectory() {
  wchar_t directory[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, directory);
  return directory;
}

// A running program's file cannot be removed, so tests that take it away end the child first.
void EndChildAndWait() {
  EndChildProgram();
  ExitCodeAfter(ProcessInfo.hProcess, Within(5s));
}

class ChildControlTest : public InProcessLauncherTest {
 protected:
  void SetUp() override {
    ASSERT_NE(Halvane, nullptr);
    // Some tests take the program or its folder away; a running child's file stays as it is.
    if (GetFileAttributesW(kChildPath) == INVALID_FILE_ATTRIBUTES)
      InstallChild(kGuiStandin);
    if (ProcessInfo.hProcess == nullptr)
      Halvane->StartChildProgram();
    ASSERT_TRUE(IsOpen(ProcessInfo.hProcess));
  }
};

TEST_F(ChildControlTest, ARestartEndsTheOldChildAndClosesItsHandlesOnly) {
  const PROCESS_INFORMATION old = ProcessInfo;
  const auto oldChild = OpenForExitCode(old.dwProcessId);
  ASSERT_TRUE(oldChild);

  EndChildProgram();
  Halvane->StartChildProgram();

  EXPECT_EQ(ExitCodeAfter(oldChild.get(), Within(5s)), 1u);
  EXPECT_NE(ProcessInfo.dwProcessId, old.dwProcessId);
  EXPECT_FALSE(IsOpen(old.hProcess));
  EXPECT_FALSE(IsOpen(old.hThread));
  EXPECT_TRUE(IsOpen(ProcessInfo.hProcess));
  EXPECT_TRUE(IsOpen(ProcessInfo.hThread));
}

TEST_F(ChildControlTest, EndingTwiceEndsOnceAndLeavesTheRecordAsItWas) {
  const PROCESS_INFORMATION before = ProcessInfo;
  const auto child = OpenForExitCode(before.dwProcessId);
  ASSERT_TRUE(child);

  EndChildProgram();
  EndChildProgram();

  EXPECT_EQ(ExitCodeAfter(child.get(), Within(5s)), 1u);
  EXPECT_TRUE(SameRecord(ProcessInfo, before));
  EXPECT_TRUE(IsOpen(ProcessInfo.hProcess));
  Halvane->StartChildProgram();
}

TEST_F(ChildControlTest, AStartWithoutTheProgramKeepsTheLastRecordAndEntersTheFolder) {
  EndChildAndWait();
  const PROCESS_INFORMATION before = ProcessInfo;
  RemoveChildProgram();
  SetCurrentDirectoryW(L"C:\\");

  EXPECT_NO_THROW(Halvane->StartChildProgram());

  EXPECT_TRUE(SameRecord(ProcessInfo, before));
  EXPECT_TRUE(IsOpen(ProcessInfo.hProcess));
  EXPECT_EQ(CurrentDirectory(), kChildFolder);
}

TEST_F(ChildControlTest, AStartWithoutTheFolderThrowsTheSystemsErrorAndChangesNothing) {
  EndChildAndWait();
  const PROCESS_INFORMATION before = ProcessInfo;
  SetCurrentDirectoryW(L"C:\\");  // a folder that is a current directory cannot be removed
  RemoveChildFolder();
  ASSERT_FALSE(SetCurrentDirectoryW(L"C:\\KDX\\"));
  const DWORD expectedCode = GetLastError();

  try {
    Halvane->StartChildProgram();
    ADD_FAILURE() << "no error";
  } catch (const forms::EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), expectedCode);
    EXPECT_EQ(error.Message(), forms::SystemErrorText(expectedCode));
    EXPECT_FALSE(error.Message().ends_with(L"\n"));
  }
  EXPECT_TRUE(SameRecord(ProcessInfo, before));
  EXPECT_EQ(CurrentDirectory(), L"C:\\");
}

TEST_F(ChildControlTest, TheWindowShowsTheExesOwnIcon) {
  // Asked in this process: Wine answers WM_GETICON from another process with nothing.
  const HWND window = Halvane->Handle();
  const auto classIcon = GetClassLongPtrW(window, GCLP_HICON);
  EXPECT_NE(classIcon, 0u);
  EXPECT_EQ(static_cast<ULONG_PTR>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), classIcon);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(LoadIconW(GetModuleHandleW(nullptr), L"MAINICON"), reinterpret_cast<HICON>(classIcon));
}

}  // namespace
}  // namespace e2e
