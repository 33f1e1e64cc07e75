// Kestrow.exe's job as a plain Win32 program, without the C++ library or the windowing layer:
// the reference bench/exe-size measures the shipped exe against. It is built with the same
// compiler, flags and resources, and is not shipped.

#include <windows.h>

namespace {

// Sent back as the timer's id; the window has just this one timer, so WM_TIMER is handled without
// checking it.
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kPeriodMilliseconds = 10000;
constexpr wchar_t kChildFolder[] = L"C:\\KDX\\";
wchar_t childCommandLine[] = L"C:\\KDX\\KDX.exe";  // CreateProcessW may write to it

// The size last recorded, which each tick compares with the live one, so a change is acted on
// once.
int screenWidth = 0;
int screenHeight = 0;
// Its handles stay open after the child ends, so EndChild can never hit another process that was
// given the same id. Both are null until a first start succeeds.
PROCESS_INFORMATION child{};
HWND widthField = nullptr;
HWND heightField = nullptr;

void ShowNumber(HWND field, int value) {
  // Holds the longest int, -2147483648: 11 characters and the terminator.
  wchar_t text[16];
  wsprintfW(text, L"%d", value);
  SetWindowTextW(field, text);
}

void RecordScreenSize() {
  screenWidth = GetSystemMetrics(SM_CXSCREEN);
  screenHeight = GetSystemMetrics(SM_CYSCREEN);
  ShowNumber(heightField, screenHeight);
  ShowNumber(widthField, screenWidth);
}

// Does not wait for the child to be gone, and leaves its handles stored for StartChild to close.
void EndChild() {
  if (child.hProcess != nullptr)
    TerminateProcess(child.hProcess, 1);
}

void StartChild(HWND window) {
  if (!SetCurrentDirectoryW(kChildFolder)) {
    MessageBoxW(window, L"The child's folder cannot be made the current directory.", L"Kestrow",
                MB_OK | MB_ICONERROR);
    return;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  // Filled apart from `child`, so that a failed start leaves the stored handles as they were.
  PROCESS_INFORMATION started{};
  if (CreateProcessW(nullptr, childCommandLine, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                     nullptr, kChildFolder, &startup, &started)) {
    // The one place the old child's handles close: when the new one takes its place.
    if (child.hThread != nullptr)
      CloseHandle(child.hThread);
    if (child.hProcess != nullptr)
      CloseHandle(child.hProcess);
    child = started;
  }
}

HWND Field(HWND parent, int top, const wchar_t* text) {
  return CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text,
                         WS_CHILD | WS_VISIBLE | WS_DISABLED | ES_AUTOHSCROLL, 88, top, 121, 21,
                         parent, nullptr, nullptr, nullptr);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The fields must exist before RecordScreenSize writes to them. The size is recorded before
      // StartChild, whose message box dispatches messages: a tick during it must find the current
      // size.
      widthField = Field(window, 8, L"");
      heightField = Field(window, 40, L"");
      Field(window, 72, childCommandLine);
      SetTimer(window, kTimerId, kPeriodMilliseconds, nullptr);
      RecordScreenSize();
      StartChild(window);
      return 0;
    case WM_TIMER:
      // From 1920 x 1080 to 1280 x 720, one tick restarts the child and the next finds nothing to
      // do. A change undone between two ticks goes unseen.
      if (GetSystemMetrics(SM_CXSCREEN) != screenWidth ||
          GetSystemMetrics(SM_CYSCREEN) != screenHeight) {
        RecordScreenSize();
        // Must precede StartChild, which replaces the handle this call needs.
        EndChild();
        StartChild(window);
      }
      return 0;
    case WM_CLOSE:
      EndChild();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = L"THalvane";
  RegisterClassExW(&windowClass);
  const HWND window = CreateWindowExW(0, L"THalvane", L"Halvane", WS_OVERLAPPEDWINDOW, 0, 0, 260,
                                      200, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWMINIMIZED);
  MSG message;
  // Ends on 0, which is WM_QUIT, and on -1, which is an error.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
