// A GUI child, and the demo child of tools/run: reports what it was given, and shows in its
// window the screen size it saw and when it started, until it is ended or closed.

#include <windows.h>

#include <string>

#include "report.h"

namespace {

std::wstring Greeting() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t time[16] = {};
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &now, L"HH':'mm':'ss", time, 16);
  return L"Demo child of Kestrow\nscreen " + std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) +
         L" x " + std::to_wstring(GetSystemMetrics(SM_CYSCREEN)) + L"\nstarted " + time;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static std::wstring text = Greeting();
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      InflateRect(&client, -12, -12);
      DrawTextW(dc, text.c_str(), -1, &client, DT_LEFT | DT_TOP);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  standin::WriteReport();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"KestrowDemoChild";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"KDX", WS_OVERLAPPEDWINDOW,
                                      400, 200, 360, 160, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
