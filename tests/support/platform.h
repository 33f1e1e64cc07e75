#pragma once

// What the Windows test programs run on: Windows itself, or a Wine and its version. Found inside
// the program, as Wine's own tests find it, never told from outside.

#include <string>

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

}  // namespace tests
