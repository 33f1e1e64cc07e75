#include "report.h"

#include <windows.h>

#include <string>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "forms/system_functions.h"

namespace standin {

namespace {

std::wstring CurrentDirectory() {
  std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  return directory;
}

// The machine this program runs as and the machine's own, as IsWow64Process2 tells them (from
// Windows 10 on; none before): the first is IMAGE_FILE_MACHINE_UNKNOWN unless it runs under WoW64.
std::wstring Machines() {
  using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  const auto isWow64Process2 =
      forms::OptionalSystemFunction<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2");
  USHORT process = 0, native = 0;
  if (isWow64Process2 != nullptr)
    isWow64Process2(GetCurrentProcess(), &process, &native);
  return L"processmachine=" + std::to_wstring(process) + L"\nnativemachine=" +
         std::to_wstring(native) + L"\n";
}

// The machine of the kernel32.dll in its system folder, as it sees that folder: under WoW64 the
// 32-bit one of SysWOW64, which its DLL search takes for the system folder's.
WORD SystemDllMachine() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size())));
  const forms::UniqueHandle file(CreateFileW((path + L"\\kernel32.dll").c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS nt{};  // the file header, with the machine, is the same in either kind
  DWORD read = 0;
  if (!file || !ReadFile(file.get(), &dos, sizeof dos, &read, nullptr) || read != sizeof dos ||
      SetFilePointer(file.get(), dos.e_lfanew, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(file.get(), &nt, sizeof nt, &read, nullptr) || read != sizeof nt)
    return 0;
  return nt.FileHeader.Machine;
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
                              L"started=" + std::to_wstring(started) + L"\n" + Machines() +
                              L"systemdllmachine=" + std::to_wstring(SystemDllMachine()) + L"\n";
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
