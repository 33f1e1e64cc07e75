// Keeps the Wine virtual desktop it is started in open, for the scripts: Wine closes a virtual
// desktop a few seconds after its last program has gone, and a program started after that runs on
// the X screen itself instead. Started with the desktop (explorer.exe /desktop=Default,WxH
// desktop_keeper.exe), it stays until its Wine server ends. It shows nothing.

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // A window of its own makes it one of the desktop's programs; a message-only one shows nowhere.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"KestrowDesktopKeeper";
  RegisterClassW(&windowClass);
  CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                  nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0)
    DispatchMessageW(&message);
  return 0;
}
