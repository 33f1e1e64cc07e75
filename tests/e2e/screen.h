#pragma once

// The primary screen's size as the tests change it: only to sizes the display adapter lists
// (a real one refuses any other), always temporarily (never into the registry), and back to the
// size it had when the test program began (MachineGuard puts that back at the end).

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct ScreenSize {
  int width, height;
  bool operator==(const ScreenSize&) const = default;
};
std::wstring Text(ScreenSize size);  // "1920x1080"

// The primary screen's size now, as every program in this session sees it.
ScreenSize CurrentScreenSize();

// The mode the screen was in when the test program began, recorded by MachineGuard, and its size:
// what the tests expect at the start of every case.
ScreenSize InitialScreenSize();

// Sizes the adapter lists for the screen at its current colour depth, landscape first, largest
// first, each once; without the initial size.
const std::vector<ScreenSize>& OtherScreenSizes();
// One of them with the initial width and another height, if the adapter lists one.
std::optional<ScreenSize> OtherHeightAtInitialWidth();
// Why a case that needs `count` of those sizes is skipped, or nothing when there are enough.
std::optional<std::string> TooFewScreenSizes(std::size_t count);

// Changes the primary screen to that size, temporarily; says whether the screen has it now.
// (Wine 8 can lose a change made while a program starts up, and still report success.)
bool SetScreenSize(ScreenSize size);
// Back to the initial size.
bool RestoreInitialScreenSize();

// A whole display mode, to be put back as it was.
class ScreenMode {
 public:
  static ScreenMode Current();
  ScreenSize Size() const;
  // Puts the screen back into this mode, temporarily; says whether it is in it now.
  bool Restore() const;

 private:
  DEVMODEW mode_{};
};

// Records the mode that MachineGuard found, for InitialScreenSize.
void RecordInitialScreenMode(const ScreenMode& mode);

}  // namespace e2e
