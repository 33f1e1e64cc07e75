#pragma once

// Other processes' windows, read from outside as Windows lets a program read them.

#include <windows.h>

#include <string>
#include <vector>

#include "forms/window_search.h"

namespace e2e {

using forms::ChildWindows;
using forms::IsClass;
using forms::TopLevelWindows;

std::wstring TextOf(HWND window);  // WM_GETTEXT, which works across processes
RECT RectInParent(HWND control);   // a child window's rectangle in its parent's client area

// Message boxes (dialog class #32770) that `pid` shows, and whether a box shows an icon.
std::vector<HWND> MessageBoxesOf(DWORD pid);
bool ShowsIcon(HWND box);

}  // namespace e2e
