#pragma once

// The primary screen's size as the tests change it: only to sizes the display adapter lists
// (a real one refuses any other), always temporarily (never into the registry), and back to the
// mode the bed opened with, which the bed's facts record once for all its programs.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/screen_mode.h"

namespace e2e {

using tests::CurrentScreenSize;
using tests::ScreenMode;
using tests::ScreenSize;

std::wstring Text(ScreenSize size);  // "1920x1080"

// The size of the mode the bed opened with: what the tests expect at the start of every case.
ScreenSize InitialScreenSize();

// Sizes the adapter lists for the screen at its initial colour depth, landscape first, largest
// first, each once; without the initial size.
const std::vector<ScreenSize>& OtherScreenSizes();
// One of them with the initial width and another height, if the adapter lists one.
std::optional<ScreenSize> OtherHeightAtInitialWidth();
// Why a case that needs `count` of those sizes cannot run, or nothing when there are enough.
std::optional<std::string> TooFewScreenSizes(std::size_t count);

// Changes the primary screen to that size, temporarily; says whether the screen has it now.
// (Wine 8 can lose a change made while a program starts up, and still report success: a case
// changes it with ChangeScreenSize, launcher.h, which waits for the launcher to start up first.)
bool SetScreenSize(ScreenSize size);
// Back to the bed's initial mode.
bool RestoreInitialScreenSize();

}  // namespace e2e
