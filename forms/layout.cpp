#include "layout.h"

#include <windows.h>

namespace forms {

int ScaleToDpi(int value, int dpi, int designDpi) {
  return MulDiv(value, dpi, designDpi);
}

FormLayout LayoutForDpi(const FormDescription& description, int dpi) {
  const auto scale = [&](int value) { return ScaleToDpi(value, dpi, description.pixelsPerInch); };
  FormLayout layout;
  layout.left = scale(description.left);
  layout.top = scale(description.top);
  layout.clientWidth = scale(description.clientWidth);
  layout.clientHeight = scale(description.clientHeight);
  layout.fontHeight = scale(description.font.height);
  for (const auto& edit : description.edits)
    layout.edits.push_back(
        {scale(edit.left), scale(edit.top), scale(edit.width), scale(edit.height)});
  return layout;
}

}  // namespace forms
