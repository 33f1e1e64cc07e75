// Acts on a running Kestrow's window from outside, as a user would, for the scripts:
//   kestrow_remote close     closes it from its system menu and waits for Kestrow to exit
//   kestrow_remote restore   restores it from minimized and prints its frame: left top width height
//   kestrow_remote shown     exits 0 if its window is there now, 1 if not

#include <windows.h>

#include <cstdio>
#include <string_view>

#include "forms/handles.h"

namespace {

// Waits up to `tries` tenths of a second for the window to be there.
HWND FindLauncherWindow(int tries) {
  for (int tried = 1;; ++tried) {
    if (const HWND window = FindWindowW(L"THalvane", L"Halvane"))
      return window;
    if (tried >= tries)
      return nullptr;
    Sleep(100);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view verb = argc == 2 ? argv[1] : L"";
  if (verb == L"shown") {
    const HWND window = FindLauncherWindow(1);
    return window != nullptr && IsWindowVisible(window) ? 0 : 1;
  }
  const HWND window = FindLauncherWindow(100);
  if (window == nullptr) {
    std::fputs("no Kestrow window\n", stderr);
    return 1;
  }
  if (verb == L"close") {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const forms::UniqueHandle launcher(OpenProcess(SYNCHRONIZE, FALSE, pid));
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    // An emulated 32-bit Kestrow takes its time to end too.
    return launcher && WaitForSingleObject(launcher.get(), 60000) == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (verb == L"restore") {
    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    Sleep(500);  // let it draw before anyone looks
    RECT frame{};
    GetWindowRect(window, &frame);
    std::printf("%ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top);
    return 0;
  }
  std::fputs("usage: kestrow_remote close|restore|shown\n", stderr);
  return 2;
}
