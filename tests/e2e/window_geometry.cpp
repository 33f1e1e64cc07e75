/*
 * Compares a live window's client size and the places of its edits with a geometry table, each
 * edit one fixed step below the last.
 */
#include "window_geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "other_windows.h"

namespace e2e {

void ExpectLaidOut(HWND window, const std::vector<HWND>& edits, const WindowGeometry& geometry) {
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, geometry.clientWidth);
  EXPECT_EQ(client.bottom, geometry.clientHeight);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE("edit " + std::to_string(i));
    const RECT rect = RectInParent(edits[i]);
    EXPECT_EQ(rect.left, geometry.firstEdit.left);
    // At 96 DPI the third edit (i = 2) must start at 8 + 32 * 2 = 72.
    EXPECT_EQ(rect.top, geometry.firstEdit.top + geometry.editSpacing * static_cast<int>(i));
    EXPECT_EQ(rect.right - rect.left, geometry.firstEdit.width);
    EXPECT_EQ(rect.bottom - rect.top, geometry.firstEdit.height);
  }
}

}  // namespace e2e
