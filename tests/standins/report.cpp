#include "report.h"

#include <windows.h>

#include <string>

#include "forms/exceptions.h"
#include "forms/handles.h"

namespace standin {

namespace {
std::wstring CurrentDirectory() {
  std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}
}  // namespace

void WriteReport() {
  if (GetFileAttributesW(kReportsFolder) == INVALID_FILE_ATTRIBUTES)
    return;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto started =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;

  const std::wstring report = L"pid=" + std::to_wstring(GetCurrentProcessId()) + L"\n" +  //
                              L"commandline=" + GetCommandLineW() + L"\n" +               //
                              L"directory=" + CurrentDirectory() + L"\n" +                //
                              L"startflags=" + std::to_wstring(startup.dwFlags) + L"\n" +
                              L"showwindow=" + std::to_wstring(startup.wShowWindow) + L"\n" +
                              L"console=" + (GetConsoleWindow() != nullptr ? L"1" : L"0") + L"\n" +
                              L"consolewindow=" +
                              std::to_wstring(reinterpret_cast<UINT_PTR>(GetConsoleWindow())) +
                              L"\n" + L"screen=" + std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) +
                              L"x" + std::to_wstring(GetSystemMetrics(SM_CYSCREEN)) + L"\n" +
                              L"started=" + std::to_wstring(started) + L"\n";
  const std::string bytes = forms::WideToUtf8(report);

  // Written aside, then moved into place, so a reader never sees half a report.
  const std::wstring name =
      std::wstring(kReportsFolder) + L"\\" + std::to_wstring(GetCurrentProcessId());
  const std::wstring partial = name + L".part";
  {
    const forms::UniqueHandle file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
      return;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  MoveFileExW(partial.c_str(), (name + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace standin
