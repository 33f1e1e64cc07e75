#pragma once

// Windows found by their class, this process's or another's: plain views, which own nothing.
// Windows lets any program of the desktop enumerate them and ask their class and owner.

#include <windows.h>

#include <vector>

namespace forms {

bool IsClass(HWND window, const wchar_t* className);
// The top-level windows of that class that process `pid` owns (every process's, for pid 0).
std::vector<HWND> TopLevelWindows(DWORD pid, const wchar_t* className);
// The child windows of that class, in their order (the tab order of a dialog's controls).
std::vector<HWND> ChildWindows(HWND parent, const wchar_t* className);

}  // namespace forms
