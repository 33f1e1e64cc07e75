#pragma once

// What the Windows test programs run on: Windows itself, or a Wine and its version. Found inside
// the program, as Wine's own tests find it, never told from outside.

#include <string>
#include <vector>

namespace tests {

// The value of an environment variable of this process; empty if it has none.
std::wstring EnvironmentVariable(const wchar_t* name);

// The major version of the Wine the program runs on; 0 on Windows.
int WineMajorVersion();
bool UnderWine();

// "Wine 8.0" or "Windows 10.0.20348", for the bed's description.
std::string PlatformName();

// This program's file name, such as "e2e_tests.exe".
std::string ProgramName();

// The variables of this process's environment that GoogleTest reads as its flags (GTEST_FILTER,
// GTEST_TOTAL_SHARDS, ...), as NAME=value: each would choose, without a word, what runs.
std::vector<std::wstring> GoogleTestVariables();

// Whether this thread sees the screen in physical pixels, per-monitor DPI aware: a program that
// compares the screen's mode needs to be. Where Windows cannot say (before Windows 10), yes.
bool PerMonitorDpiAware();

}  // namespace tests
