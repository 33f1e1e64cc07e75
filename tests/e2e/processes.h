#pragma once

// Programs the tests start and wait for, and the processes of an exe.

#include <windows.h>

#include <optional>
#include <set>
#include <string>

#include "forms/handles.h"
#include "waiting.h"

namespace e2e {

// A process opened to wait for it and read its exit code.
forms::UniqueHandle OpenForExitCode(DWORD pid);
// Starts the program that `commandLine` names first (quoted) and returns its process; throws
// `failure` if it cannot be started.
forms::UniqueHandle StartProgram(std::wstring commandLine, const char* failure);
std::optional<DWORD> ExitCodeAfter(HANDLE process, Clock::duration timeout);

// The ids of the processes that run the exe of that file name, such as L"Kestrow.exe".
std::set<DWORD> ProcessesNamed(const wchar_t* exeName);

}  // namespace e2e
