// A change of the DPI of the window's monitor, which Windows tells the window with WM_DPICHANGED
// and Wine never does: sent here as Windows sends it, with the frame Windows suggests (the old
// frame scaled as a whole, borders and caption too). Windows may choose a new scale exactly when
// the resolution changes, while the launcher sits minimized.

#include <gtest/gtest.h>

#include "in_process_launcher.h"
#include "other_windows.h"
#include "window_geometry.h"

namespace e2e {
namespace {

using launcher::Halvane;

constexpr UINT kDpiChangedMessage = 0x02E0;  // WM_DPICHANGED, from Windows 8.1 on

class WindowDpiTest : public InProcessLauncherTest {
 protected:
  // Tells the window that its monitor now has `dpi`, suggesting its frame scaled from `fromDpi`
  // and moved by `offset`.
  static void ChangeDpi(HWND window, int fromDpi, int dpi, POINT offset) {
    RECT frame{};
    GetWindowRect(window, &frame);
    RECT suggested{frame.left + offset.x, frame.top + offset.y, 0, 0};
    suggested.right = suggested.left + MulDiv(frame.right - frame.left, dpi, fromDpi);
    suggested.bottom = suggested.top + MulDiv(frame.bottom - frame.top, dpi, fromDpi);
    SendMessageW(window, kDpiChangedMessage, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
  }

  static int FontHeight(HWND edit) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
  }
};

TEST_F(WindowDpiTest, ANewDpiGivesTheClientAreaAndEditsItsScaleMinimizedOrNot) {
  const HWND window = Halvane->Handle();
  const HWND widthEdit = Halvane->EdXSize->Handle();
  struct Case {
    const char* what;
    int showCommand;   // how the window stands when the DPI changes
    POINT restoredAt;  // where its frame then stands, restored
  };
  // Minimized, the window keeps the place it restores to; shown, it goes where Windows suggests.
  constexpr POINT kOffset{40, 30};
  for (const Case& c :
       {Case{"minimized", SW_SHOWMINNOACTIVE, {0, 0}}, Case{"shown", SW_SHOWNOACTIVATE, kOffset}}) {
    SCOPED_TRACE(c.what);
    ShowWindow(window, c.showCommand);
    ChangeDpi(window, USER_DEFAULT_SCREEN_DPI, 144, kOffset);
    EXPECT_EQ(IsIconic(window) != FALSE, c.showCommand == SW_SHOWMINNOACTIVE);
    ShowWindow(window, SW_RESTORE);

    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, c.restoredAt.x);
    EXPECT_EQ(frame.top, c.restoredAt.y);
    ExpectLaidOut(window, {widthEdit}, kGeometryAt144Dpi);
    EXPECT_EQ(FontHeight(widthEdit), kEditFontHeightAt144Dpi);

    // Back at the design's DPI and place, for the next case.
    ChangeDpi(window, 144, USER_DEFAULT_SCREEN_DPI, {-frame.left, -frame.top});
    ExpectLaidOut(window, {}, kGeometryAt96Dpi);
  }
}

}  // namespace
}  // namespace e2e
