#pragma once

// Where a form's window and controls go at a given DPI. The description gives them at its
// PixelsPerInch; every other DPI scales them as Windows' MulDiv does (halves round away from 0).

#include <vector>

#include "form_description.h"

namespace forms {

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

struct FormLayout {
  int left = 0, top = 0;  // the window's outer frame
  int clientWidth = 0, clientHeight = 0;
  std::vector<Box> edits;  // in the description's order
  int fontHeight = 0;
};

int ScaleToDpi(int value, int dpi, int designDpi);
FormLayout LayoutForDpi(const FormDescription& description, int dpi);

}  // namespace forms
