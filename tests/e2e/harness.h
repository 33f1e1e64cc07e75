#pragma once

// Drives the real Kestrow.exe from outside, as a user and Windows would: installs a stand-in
// child at C:\KDX\KDX.exe, starts the launcher, reads its window across processes, closes it.
// The same tests drive either build of the launcher, chosen when they run (see LauncherBuild),
// each started as Windows starts a program: with CreateProcessW.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/handles.h"
#include "machine.h"
#include "screen.h"
#include "tests/beside_tests.h"

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tests::BesideTests;

// Which Kestrow.exe the tests drive: the 64-bit build beside them, or the shipped 32-bit exe in
// shipped\ beside them, which 64-bit Windows runs under WoW64. KESTROW_E2E_LAUNCHER=i686 chooses
// the shipped one.
enum class LauncherBuild { X64, Shipped };
LauncherBuild BuildUnderTest();

// Why 32-bit programs cannot run here, or nothing if they can. Windows runs them; under Wine the
// test runner says where they cannot (KESTROW_NO_32BIT).
std::optional<std::string> No32BitPrograms();

// What the launcher under test needs beyond the 64-bit build's time for the same work: nothing
// for the 64-bit build; for the shipped exe, twice its start-up time as measured on this machine
// before the tests (KESTROW_SHIPPED_STARTUP_SECONDS, where it runs emulated), since a start after
// a change of the system DPI takes up to half as long again (Wine makes its font cache afresh).
// Every deadline and negative wait is given for the 64-bit build and stretched by it.
Clock::duration Slack();
inline Clock::duration Within(Clock::duration forX64) {
  return forX64 + Slack();
}
// The first tick comes 10 s after start-up; 2 s more leave room for a slow machine.
inline Clock::duration TickDeadline() {
  return Within(12s);
}
// From the start of a child to its report, the first one's or one after a change of the screen's
// size alike: on a loaded machine Wine takes several seconds to start a program after a change.
inline Clock::duration ChildStartDeadline() {
  return Within(10s);
}

// Polls `done` until it holds or `timeout` has passed; says whether it held.
bool WaitUntil(const std::function<bool()>& done, Clock::duration timeout);

// The bitness of a stand-in child: the 64-bit ones beside the tests, the 32-bit ones in
// standins32\ there.
enum class Bits { Sixty4, Thirty2 };
const char* Name(Bits bits);  // "64-bit", "32-bit"
// Why a child of that bitness cannot run here, or nothing if it can.
std::optional<std::string> CannotRun(Bits bits);

// Puts a stand-in program at C:\KDX\KDX.exe, in C:\KDX as the tests' own.
void InstallChild(const std::wstring& standinName, Bits bits = Bits::Sixty4);
// Stand-ins that end on their own right after they report, and the exit code each leaves: one
// returns a code of its own, one crashes (an access violation that nothing handles).
struct SelfEndingChild {
  const wchar_t* standin;
  DWORD exitCode;
};
inline constexpr SelfEndingChild kSelfEndingChildren[] = {
    {L"standin_quitting_child.exe", 7},
    {L"standin_crashing_child.exe", EXCEPTION_ACCESS_VIOLATION},
};
// Leaves C:\KDX present but empty, or removes it altogether; throws if the program is running.
void RemoveChildProgram();
void RemoveChildFolder();

// What a stand-in child wrote when it started.
struct ChildReport {
  DWORD pid = 0;
  std::wstring commandLine, directory;
  DWORD startFlags = 0, showWindow = 0;
  bool console = false;
  unsigned long long consoleWindow = 0;  // its console's window, if it has one
  std::wstring screen;
  unsigned long long started = 0;  // FILETIME, in 100 ns units
  // How Windows runs it: its own machine and the native one (IsWow64Process2), and the machine
  // of the kernel32.dll in its system folder, as it sees that folder.
  unsigned processMachine = 0, nativeMachine = 0, systemDllMachine = 0;
};
void ClearReports();
std::vector<ChildReport> Reports();  // in the order the children started
// The ids of the children that have reported, without reading the reports: cheap with many.
std::vector<DWORD> ReportedPids();
// Waits until at least `count` children have reported; returns the reports seen.
std::vector<ChildReport> WaitForReports(std::size_t count, Clock::duration timeout);

// A file's bytes; none when it cannot be read.
std::string FileBytes(const std::wstring& path);

// A process opened to wait for it and read its exit code.
forms::UniqueHandle OpenForExitCode(DWORD pid);
// Starts the program that `commandLine` names first (quoted) and returns its process; throws
// `failure` if it cannot be started.
forms::UniqueHandle StartProgram(std::wstring commandLine, const char* failure);
std::optional<DWORD> ExitCodeAfter(HANDLE process, Clock::duration timeout);

std::wstring TextOf(HWND window);  // WM_GETTEXT, which works across processes
RECT RectInParent(HWND control);   // a child window's rectangle in its parent's client area

// Message boxes (dialog class #32770) that `pid` shows, and whether a box shows an icon.
std::vector<HWND> MessageBoxesOf(DWORD pid);
bool ShowsIcon(HWND box);

// The window description and the manifest of the build under test's Kestrow.exe; and a copy of
// that exe, Kestrow.exe in C:\kestrow-tests\`folder`, that carries another description or
// manifest instead. The exe itself stays as it is.
std::string LauncherDescription();
std::string LauncherManifest();
// Where a resource of that exe lies in its image, from the image's start.
ULONG_PTR LauncherResourceAddress(const wchar_t* type, const wchar_t* name);
// How a version resource begins.
struct VersionKey {
  WORD length, valueLength, type;
  wchar_t key[16];  // L"VS_VERSION_INFO"
};
std::wstring CopyLauncherWithDescription(const std::wstring& folder, std::string_view description);
std::wstring CopyLauncherWithManifest(const std::wstring& folder, std::string_view manifest);

class Launcher;

// Whether the launcher's fields show that width and height.
bool FieldsShow(const Launcher& launcher, const wchar_t* width, const wchar_t* height);
bool FieldsShow(const Launcher& launcher, ScreenSize size);

class Launcher {
 public:
  // The build under test.
  Launcher() : Launcher(BuildUnderTest()) {}
  explicit Launcher(LauncherBuild build);
  // A Kestrow.exe of the build under test at `exe`, such as a changed copy.
  explicit Launcher(const std::wstring& exe);
  // The build under test, with what Wine traces of it on `traceChannels` (as WINEDEBUG names
  // them), which WineTrace reads. Only under Wine's test runner (WineTraceUnavailable).
  explicit Launcher(const wchar_t* traceChannels);
  static std::optional<std::string> WineTraceUnavailable();
  // Ends it, every program it started and every child that reported, if a test left them
  // running, and waits until they have gone: the next test may write over C:\KDX\KDX.exe.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.get(); }
  bool Running() const;

  // The launcher's window, once it exists and is shown; null if it did not come in time.
  HWND Window() const { return Window(Within(10s)); }
  HWND Window(Clock::duration timeout) const;
  // Its edits in tab order: the width, the height, the child's path.
  std::vector<HWND> Edits() const;
  std::vector<std::wstring> FieldTexts() const;

  // Closes the window as a user would, from its system menu.
  void CloseAsUser() const;
  std::optional<DWORD> ExitCode(Clock::duration timeout) const;
  std::string WineTrace() const;

 private:
  void Start(const std::wstring& exe);

  // Every program the launcher starts is in this job with it, so that none outlives the test.
  forms::UniqueHandle job_;
  forms::UniqueHandle process_;
  DWORD pid_ = 0;
  std::wstring traced_;  // the exe whose Wine trace WineTrace reads
};

}  // namespace e2e
