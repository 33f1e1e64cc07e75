#pragma once

// The stand-in children that the tests put at C:\KDX\KDX.exe, and the reports each writes when it
// starts (tests/standins/report.h): what it was given, and how Windows runs it.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "forms/handles.h"
#include "tests/support/own_folders.h"
#include "waiting.h"

namespace e2e {

using tests::kChildFolder;
using tests::kChildPath;

// The bitness of a stand-in child: the 64-bit ones beside the tests, the 32-bit ones in
// standins32\ there.
enum class Bits { Sixty4, Thirty2 };
const char* Name(Bits bits);  // "64-bit", "32-bit"
// Why there are no stand-ins of that bitness beside the tests, if there are none.
std::optional<std::string> StandinsMissing(Bits bits);

// The stand-ins, each of both bitnesses, that a case puts at C:\KDX\KDX.exe. Each reports when
// it starts.
// A GUI program that runs until it is ended: the child of every case that changes the screen's
// size, since a console that lived across a change makes Wine 8's server crash when it is ended.
inline constexpr wchar_t kGuiStandin[] = L"standin_gui_child.exe";
// A console program that runs until it is ended, in a console of its own.
inline constexpr wchar_t kConsoleStandin[] = L"standin_console_child.exe";
// A GUI program that starts a child of its own, with an argument, and runs on as its child does.
inline constexpr wchar_t kParentStandin[] = L"standin_parent_child.exe";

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
// Waits for the launcher's first child, and opens it to read its exit code later; empty where
// none reported in time, or more than one did.
forms::UniqueHandle FirstChild();

}  // namespace e2e
