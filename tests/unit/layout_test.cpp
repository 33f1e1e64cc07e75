// Scaling a description to a monitor's DPI: the arithmetic behind building the window and behind
// WM_DPICHANGED, which Wine cannot send.

#include "forms/layout.h"

#include <gtest/gtest.h>

namespace forms {
namespace {

FormDescription LauncherLikeForm() {
  FormDescription form;
  form.pixelsPerInch = 96;
  form.clientWidth = 252;
  form.clientHeight = 166;
  form.font.height = -11;
  EditDescription edit;
  edit.left = 88, edit.top = 8, edit.width = 121, edit.height = 21;
  form.edits.push_back(edit);
  return form;
}

TEST(LayoutTest, ScalesPositionsSizesAndFontRoundingHalvesAwayFromZero) {
  struct Case {
    int dpi;
    Box edit;
    int clientWidth, clientHeight, fontHeight;
  };
  const Case cases[] = {
      {96, {88, 8, 121, 21}, 252, 166, -11},
      {120, {110, 10, 151, 26}, 315, 208, -14},
      {144, {132, 12, 182, 32}, 378, 249, -17},
      {192, {176, 16, 242, 42}, 504, 332, -22},
  };
  for (const auto& c : cases) {
    const FormLayout layout = LayoutForDpi(LauncherLikeForm(), c.dpi);
    ASSERT_EQ(layout.edits.size(), 1u);
    EXPECT_EQ(layout.edits[0], c.edit) << "dpi " << c.dpi;
    EXPECT_EQ(layout.clientWidth, c.clientWidth) << "dpi " << c.dpi;
    EXPECT_EQ(layout.clientHeight, c.clientHeight) << "dpi " << c.dpi;
    EXPECT_EQ(layout.fontHeight, c.fontHeight) << "dpi " << c.dpi;
  }
}

TEST(LayoutTest, ADescriptionMadeAtAnotherDpiScalesFromThatDpi) {
  FormDescription form = LauncherLikeForm();
  form.pixelsPerInch = 144;
  const FormLayout layout = LayoutForDpi(form, 96);
  EXPECT_EQ(layout.edits[0], (Box{59, 5, 81, 14}));
}

}  // namespace
}  // namespace forms
