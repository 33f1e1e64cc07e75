// A child that starts a child of its own and keeps running, as the grandchild does. The
// grandchild is this program again, told so by its one argument. Both report.

#include <windows.h>

#include <string>
#include <string_view>

#include "forms/handles.h"
#include "report.h"

namespace {
constexpr std::wstring_view kGrandchildArgument = L"grandchild";
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  standin::WriteReport();
  if (arguments != kGrandchildArgument) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" " + std::wstring(kGrandchildArgument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started)) {
      const forms::UniqueHandle process(started.hProcess), thread(started.hThread);
    }
  }
  Sleep(INFINITE);
  return 0;
}
