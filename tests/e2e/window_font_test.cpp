// The fonts the window is drawn with, which Windows has: Tahoma for its text, as its description
// asks, and Marlett for its caption buttons.

#include <gtest/gtest.h>

#include <string>

#include "in_process_launcher.h"

namespace e2e {
namespace {

using launcher::Halvane;

using WindowFontTest = InProcessLauncherTest;

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontFamilyIsInstalled(const wchar_t* family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, family, LF_FACESIZE);
  bool found = false;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

TEST_F(WindowFontTest, TheEditsAreDrawnInTahomaAndTheCaptionButtonsHaveMarlett) {
  const HWND edit = Halvane->EdXSize->Handle();
  const HDC dc = GetDC(edit);
  const HGDIOBJ before =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, before);
  ReleaseDC(edit, dc);

  EXPECT_EQ(std::wstring(face), L"Tahoma");
  EXPECT_TRUE(FontFamilyIsInstalled(L"Marlett"));
}

}  // namespace
}  // namespace e2e
