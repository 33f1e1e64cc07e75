#pragma once

// Other processes' windows, read from outside as Windows lets a program read them.

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

std::wstring TextOf(HWND window);  // WM_GETTEXT, which works across processes
RECT RectInParent(HWND control);   // a child window's rectangle in its parent's client area
bool IsClass(HWND window, const wchar_t* className);

// The top-level windows of that class that `pid` owns (every process's, for pid 0).
std::vector<HWND> TopLevelWindows(DWORD pid, const wchar_t* className);
// The child windows of that class, in their order (the tab order of a dialog's controls).
std::vector<HWND> ChildWindows(HWND parent, const wchar_t* className);

// Message boxes (dialog class #32770) that `pid` shows, and whether a box shows an icon.
std::vector<HWND> MessageBoxesOf(DWORD pid);
bool ShowsIcon(HWND box);

}  // namespace e2e
