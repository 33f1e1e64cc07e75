#pragma once

// A whole display mode of the primary screen, to be put back as it was: the tests change the
// screen's mode only temporarily (never into the registry), and give it back in the mode that the
// bed had when it opened.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tests {

struct ScreenSize {
  int width, height;
  bool operator==(const ScreenSize&) const = default;
};

// The primary screen's size now, as every program in this session sees it.
ScreenSize CurrentScreenSize();
// The sizes the display adapter lists for the primary screen, each once, in the adapter's order;
// only those at colour depth `bitsPerPixel`, where it is not 0.
std::vector<ScreenSize> ListedScreenSizes(DWORD bitsPerPixel = 0);
// The first of them other than the screen's size now, if the adapter lists one.
std::optional<ScreenSize> AnotherListedScreenSize();

class ScreenMode {
 public:
  static ScreenMode Current();
  static ScreenMode OfSize(ScreenSize size);  // a mode that names a size alone
  // As Text writes it; throws std::invalid_argument if it is not one.
  static ScreenMode Parse(const std::string& text);
  std::string Text() const;

  ScreenSize Size() const;
  DWORD BitsPerPixel() const { return mode_.dmBitsPerPel; }
  // Whether the screen is in this mode now, as the display adapter reports it in physical pixels:
  // its size, and its colour depth and refresh rate where this mode names them.
  bool IsInForce() const;
  // Puts the screen into this mode, temporarily, unless it is in it; says whether it is now. Wine
  // treats setting the mode in force as a change too, and a console living across one makes its
  // server crash later, so nothing changes that needs no change.
  bool PutInForce() const;

  // Puts the screen back into the mode the registry holds, as Windows documents for undoing a
  // temporary change that nobody is left to undo; what went wrong, naming both modes, where the
  // adapter did not take it or the screen is in another mode afterwards, or nothing.
  static std::optional<std::string> PutRegistryModeInForce();

 private:
  DEVMODEW mode_{};
};

}  // namespace tests
