#include "other_windows.h"

#include "waiting.h"

namespace e2e {

std::wstring TextOf(HWND window) {
  std::wstring text(40000, L'\0');
  DWORD_PTR length = 0;
  // Not SMTO_ABORTIFHUNG: a thread that has taken no message for 5 s counts as hung, and one of an
  // emulated exe on a busy machine may not have while it builds a window.
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(Within(5s));
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_NORMAL, static_cast<UINT>(timeout.count()), &length);
  text.resize(length);
  return text;
}

RECT RectInParent(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::vector<HWND> MessageBoxesOf(DWORD pid) {
  std::vector<HWND> boxes = TopLevelWindows(pid, L"#32770");
  std::erase_if(boxes, [](HWND box) { return !IsWindowVisible(box); });
  return boxes;
}

bool ShowsIcon(HWND box) {
  // The icon control's id differs between Windows and Wine; its style does not.
  for (HWND child : ChildWindows(box, L"Static")) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      return SendMessageW(child, STM_GETICON, 0, 0) != 0;
  }
  return false;
}

}  // namespace e2e
