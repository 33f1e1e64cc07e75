// The soak's reference: a minimal program with one window and a timer of the given period
// (milliseconds, the one argument) that does nothing, so that the figures Wine itself makes a
// window program drift by over the same time can be set beside the launcher's.

#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
  constexpr UINT_PTR kTimerId = 1;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"KestrowSoakReference";
  RegisterClassW(&windowClass);
  const HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, L"Soak reference", WS_OVERLAPPEDWINDOW, 0, 0,
                      252, 166, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  SetTimer(window, kTimerId, static_cast<UINT>(std::wcstoul(arguments, nullptr, 10)), nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0)
    DispatchMessageW(&message);
  return 0;
}
