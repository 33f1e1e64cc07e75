#include "other_windows.h"

#include "waiting.h"

namespace e2e {

namespace {

DWORD PidOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

struct WindowSearch {
  DWORD pid;
  const wchar_t* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM search) {
  auto& wanted = *reinterpret_cast<WindowSearch*>(search);
  if ((wanted.pid == 0 || PidOf(window) == wanted.pid) && IsClass(window, wanted.className))
    wanted.found.push_back(window);
  return TRUE;
}

}  // namespace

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

bool IsClass(HWND window, const wchar_t* className) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return lstrcmpiW(name, className) == 0;
}

std::vector<HWND> TopLevelWindows(DWORD pid, const wchar_t* className) {
  WindowSearch search{pid, className, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> ChildWindows(HWND parent, const wchar_t* className) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsClass(child, className))
      children.push_back(child);
  }
  return children;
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
