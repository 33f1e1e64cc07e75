#pragma once

// The real Kestrow.exe, driven from outside as a user and Windows drive it: started with
// CreateProcessW into a job of its own, its window read across processes, closed as a user closes
// it. The exe is the bed's (tests/beds.txt): the 64-bit build beside the tests, or the shipped
// 32-bit exe in shipped\ beside them, which 64-bit Windows runs under WoW64.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "forms/handles.h"
#include "screen.h"
#include "tests/support/beds.h"
#include "waiting.h"

namespace e2e {

using tests::ExeUnderTest;
// The bed's exe, and where it is.
ExeUnderTest BuildUnderTest();
std::wstring ExeUnderTestPath();

class Launcher {
 public:
  // The exe under test.
  static Launcher UnderTest();
  // A Kestrow.exe of the build under test at `exe`, such as a changed copy.
  static Launcher Of(const std::wstring& exe);
  // The exe under test, with what Wine traces of it on `channels` (as WINEDEBUG names them),
  // which WineTrace reads; only where WineTraceUnavailable says nothing.
  static Launcher Traced(const wchar_t* channels);
  static std::optional<std::string> WineTraceUnavailable();

  // Ends it, every program it started and every child that reported, if a test left them
  // running, and waits until they have gone: the next test may write over C:\KDX\KDX.exe.
  ~Launcher();
  Launcher(Launcher&&) noexcept = default;
  Launcher& operator=(Launcher&&) = delete;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.get(); }
  bool Running() const;
  // Whether a program was at C:\KDX\KDX.exe when it started: then it starts a child at once.
  bool StartedWithAChild() const { return startedWithAChild_; }

  // The launcher's window, once it exists and is shown; null if it did not come in time. The
  // first time it is seen shown, the time it took tells the deadlines this case's pace.
  HWND Window() const { return Window(StartUpDeadline()); }
  HWND Window(Clock::duration timeout) const;
  // Its edits in tab order: the width, the height, the child's path.
  std::vector<HWND> Edits() const;
  std::vector<std::wstring> FieldTexts() const;

  // Closes the window as a user would, from its system menu.
  void CloseAsUser() const;
  std::optional<DWORD> ExitCode(Clock::duration timeout) const;
  std::string WineTrace() const;

 private:
  Launcher() = default;
  void Start(const std::wstring& exe);
  void StartTraced(const wchar_t* channels);

  // Every program the launcher starts is in this job with it, so that none outlives the test.
  forms::UniqueHandle job_;
  forms::UniqueHandle process_;
  DWORD pid_ = 0;
  std::wstring traced_;  // the exe whose Wine trace WineTrace reads
  bool startedWithAChild_ = false;
  Clock::time_point started_;
  mutable bool startUpNoted_ = false;
};

// Changes the primary screen to `size`, temporarily, for `launcher` to see, once it has started
// up: its window shown and, where it started with a child, that child's report written. Wine may
// lose a change made while a program starts up, and still report success. Fails, saying why,
// where the launcher did not start up in time or the screen did not take the size:
//   ASSERT_TRUE(ChangeScreenSize(launcher, OtherScreenSizes().front()));
::testing::AssertionResult ChangeScreenSize(const Launcher& launcher, ScreenSize size);

// Whether the launcher's fields show that width and height.
bool FieldsShow(const Launcher& launcher, const wchar_t* width, const wchar_t* height);
bool FieldsShow(const Launcher& launcher, ScreenSize size);

}  // namespace e2e
