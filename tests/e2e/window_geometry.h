#pragma once

// The launcher's window as its description lays it out (src/launcher_window.form): its client
// area and its edits, at the design's 96 DPI and scaled to 144. Every case that checks the layout
// checks it against this table.

#include <windows.h>

#include <vector>

namespace e2e {

struct EditPlace {
  int left, top, width, height;  // in the window's client area
};
struct WindowGeometry {
  int clientWidth, clientHeight;
  EditPlace firstEdit;  // the width's; the height's and the path's stand under it
  int editSpacing;      // from one edit's top to the next one's
};
inline constexpr WindowGeometry kGeometryAt96Dpi{252, 166, {88, 8, 121, 21}, 32};
inline constexpr WindowGeometry kGeometryAt144Dpi{378, 249, {132, 12, 182, 32}, 48};
// The edits' font at 144 DPI: Tahoma 8 points, as a LOGFONT's height.
inline constexpr LONG kEditFontHeightAt144Dpi = -17;

// Expects `window`'s client area, and the edits given (the first ones, in tab order), to stand
// where `geometry` puts them.
void ExpectLaidOut(HWND window, const std::vector<HWND>& edits, const WindowGeometry& geometry);

}  // namespace e2e
