// What the checks of a run's ways back (tests/stage/ways-back) need of a Windows machine, done in
// its prefix from outside the run:
//   machine_probe screen              prints the screen's mode now and the registry's, a line each;
//                                     exits 1 where their sizes differ
//   machine_probe registry-screen W H writes W x H as the size of the registry's mode, where
//   Windows
//                                     keeps it for the primary adapter, and prints the size it held
//   machine_probe installer           stands in for Windows Installer's service: it waits for the
//                                     request a case writes (C:\ways-back-install.txt: the package
//                                     and the case's process), holds the installer's _MSIExecute
//                                     mutex, and, once the case has ended, installs the package,
//                                     as the service finishes an installation whose client is gone
//   machine_probe registry-screen W H writes W x H as the size of the registry's mode, where
//   Windows
//                                     keeps it for the primary adapter (and where Wine 8 does), and
//                                     prints the size it held
//   machine_probe kill-run            ends the run whose case wrote C:\ways-back-case.txt, as a
//   kill
//                                     does (TerminateProcess of the case's parent, the runner), and
//                                     waits for the case to go with the runner's job
//   machine_probe ctrl-c COMMAND...   runs COMMAND in a console of its own (no window), waits for
//                                     the case that writes C:\ways-back-case.txt to be running,
//                                     sends CTRL_C_EVENT to that console, and says how COMMAND
//                                     ended and whether the case is still running

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "tests/support/files.h"
#include "tests/support/installs.h"
#include "tests/support/screen_mode.h"

namespace {

constexpr wchar_t kInstallRequest[] = L"C:\\ways-back-install.txt";
constexpr wchar_t kCaseRunning[] = L"C:\\ways-back-case.txt";
constexpr wchar_t kInstallerExecuting[] = L"Global\\_MSIExecute";

std::string Utf8(const std::wstring& text) {
  return forms::WideToUtf8(text);
}

// The registry's mode of the primary screen, as the adapter reports it.
std::string RegistryModeText() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsW(nullptr, ENUM_REGISTRY_SETTINGS, &mode))
    return "none";
  return std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight);
}

int Screen() {
  const tests::ScreenMode now = tests::ScreenMode::Current();
  const std::string registry = RegistryModeText();
  const std::string size =
      std::to_string(now.Size().width) + "x" + std::to_string(now.Size().height);
  std::printf("now %s\nregistry %s\n", size.c_str(), registry.c_str());
  return size == registry ? 0 : 1;
}

// Where Windows keeps the registry's mode of the primary adapter: the key that the video device
// map names for its first device, and the same under the current hardware profile.
std::vector<std::wstring> RegistryModeKeys() {
  wchar_t named[512] = L"";
  DWORD bytes = sizeof named;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\VIDEO", L"\\Device\\Video0",
                   RRF_RT_REG_SZ, nullptr, named, &bytes) != ERROR_SUCCESS)
    return {};
  std::wstring key = named;
  constexpr std::wstring_view kMachine = L"\\Registry\\Machine\\";
  if (CompareStringOrdinal(key.c_str(), static_cast<int>(kMachine.size()), kMachine.data(),
                           static_cast<int>(kMachine.size()), TRUE) == CSTR_EQUAL)
    key = key.substr(kMachine.size());
  std::vector<std::wstring> keys{key};
  if (key.rfind(L"System\\CurrentControlSet\\", 0) == 0)
    keys.push_back(L"System\\CurrentControlSet\\Hardware Profiles\\Current\\" + key);
  return keys;
}

int RegistryScreen(DWORD width, DWORD height) {
  DEVMODEW held{};
  held.dmSize = sizeof held;
  if (!EnumDisplaySettingsW(nullptr, ENUM_REGISTRY_SETTINGS, &held)) {
    std::fprintf(stderr, "the adapter says no registry's mode\n");
    return 1;
  }
  std::printf("registry %lux%lu\n", held.dmPelsWidth, held.dmPelsHeight);
  bool wrote = false;
  for (const std::wstring& key : RegistryModeKeys()) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &opened) != ERROR_SUCCESS)
      continue;
    // As Windows documents it.
    wrote |= RegSetValueExW(opened, L"DefaultSettings.XResolution", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&width), sizeof width) == ERROR_SUCCESS &&
             RegSetValueExW(opened, L"DefaultSettings.YResolution", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&height), sizeof height) == ERROR_SUCCESS;
    // Wine 8 keeps each mode of the adapter there as a binary value of its own, the registry's
    // under the index of ENUM_REGISTRY_SETTINGS, with its width and height side by side.
    BYTE mode[512];
    DWORD bytes = sizeof mode, type = 0;
    if (RegQueryValueExW(opened, L"Modes\\FFFFFFFE", nullptr, &type, mode, &bytes) ==
            ERROR_SUCCESS &&
        type == REG_BINARY) {
      for (DWORD at = 0; at + 2 * sizeof(DWORD) <= bytes; at += sizeof(DWORD)) {
        DWORD size[2];
        std::memcpy(size, mode + at, sizeof size);
        if (size[0] != held.dmPelsWidth || size[1] != held.dmPelsHeight)
          continue;
        size[0] = width;
        size[1] = height;
        std::memcpy(mode + at, size, sizeof size);
        wrote |=
            RegSetValueExW(opened, L"Modes\\FFFFFFFE", 0, REG_BINARY, mode, bytes) == ERROR_SUCCESS;
        break;
      }
    }
    RegCloseKey(opened);
  }
  return wrote ? 0 : 1;
}

int Installer() {
  // The request: the package's path on its first line, the case's process on its second.
  std::string request;
  for (int waited = 0;
       waited < 6000 && !(request = tests::FileBytes(kInstallRequest)).ends_with('\n'); ++waited)
    Sleep(100);
  const auto lineEnd = request.find('\n');
  if (lineEnd == std::string::npos) {
    std::fprintf(stderr, "no request came\n");
    return 1;
  }
  const std::wstring package = forms::Utf8ToWide(request.substr(0, request.find_first_of("\r\n")));
  const DWORD casePid = std::strtoul(request.c_str() + lineEnd + 1, nullptr, 10);
  const forms::UniqueHandle executing(CreateMutexW(nullptr, TRUE, kInstallerExecuting));
  if (!executing) {
    std::fprintf(stderr, "cannot make the installer's mutex: %lu\n", GetLastError());
    return 1;
  }
  std::printf("holding the installer's mutex for the install of %s\n", Utf8(package).c_str());
  std::fflush(stdout);
  // The client is gone before the installation ends.
  if (const forms::UniqueHandle client(OpenProcess(SYNCHRONIZE, FALSE, casePid)); client)
    WaitForSingleObject(client.get(), 600000);
  Sleep(2000);
  const auto code = tests::Msiexec(L"/i \"" + package + L"\"", tests::kMsiexecMilliseconds);
  ReleaseMutex(executing.get());
  DeleteFileW(kInstallRequest);
  std::printf("installed, msiexec ended with %lu\n", code.value_or(9999));
  return code == ERROR_SUCCESS ? 0 : 1;
}

// The process of the case that wrote C:\ways-back-case.txt, once it is there; 0 if none came.
DWORD RunningCase() {
  std::string running;
  for (int waited = 0; waited < 1200 && !(running = tests::FileBytes(kCaseRunning)).ends_with('\n');
       ++waited)
    Sleep(100);
  return running.ends_with('\n') ? std::strtoul(running.c_str(), nullptr, 10) : 0;
}

int KillRun() {
  const DWORD casePid = RunningCase();
  DWORD runner = 0;
  const forms::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == casePid)
      runner = entry.th32ParentProcessID;
  const forms::UniqueHandle run(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, runner));
  if (casePid == 0 || !run || !TerminateProcess(run.get(), 1)) {
    std::fprintf(stderr, "cannot end the run of case %lu (its runner %lu)\n", casePid, runner);
    return 1;
  }
  WaitForSingleObject(run.get(), 30000);
  const forms::UniqueHandle theCase(OpenProcess(SYNCHRONIZE, FALSE, casePid));
  const bool caseGone = !theCase || WaitForSingleObject(theCase.get(), 30000) == WAIT_OBJECT_0;
  std::printf("ended the runner, process %lu; its case, %lu, %s\n", runner, casePid,
              caseGone ? "went with it" : "still runs");
  return caseGone ? 0 : 1;
}

// The whole command line after the verb, as this process was given it.
std::wstring CommandAfter(const wchar_t* verb) {
  const std::wstring line = GetCommandLineW();
  const auto at = line.find(verb);
  return at == std::wstring::npos ? L"" : line.substr(at + std::wcslen(verb) + 1);
}

// Starts `commandLine` (the program `application`, where it is given) with this program's standard
// handles, not a console's, which may have no window to show them; its process, or none.
forms::UniqueHandle StartWithThisOutput(const wchar_t* application, std::wstring commandLine,
                                        DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      nullptr, &startup, &started))
    return {};
  const forms::UniqueHandle thread(started.hThread);  // never used
  return forms::UniqueHandle(started.hProcess);
}

// In a console of its own: starts the command, waits for the case, sends Ctrl+C to the console,
// and waits for the command to end.
int CtrlCInConsole(const std::wstring& command) {
  DeleteFileW(kCaseRunning);
  const forms::UniqueHandle process = StartWithThisOutput(nullptr, command, 0);
  if (!process) {
    std::fprintf(stderr, "cannot start %s: %lu\n", Utf8(command).c_str(), GetLastError());
    return 2;
  }
  const DWORD casePid = RunningCase();
  if (casePid == 0) {
    std::fprintf(stderr, "the case did not start\n");
    TerminateProcess(process.get(), 1);
    return 2;
  }
  Sleep(500);
  SetConsoleCtrlHandler(nullptr, TRUE);  // not this process
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "GenerateConsoleCtrlEvent failed: %lu\n", GetLastError());
    TerminateProcess(process.get(), 1);
    return 2;
  }
  std::printf("sent CTRL_C_EVENT while the case, process %lu, ran\n", casePid);
  if (WaitForSingleObject(process.get(), 180000) != WAIT_OBJECT_0) {
    std::printf("the command did not end within 180 s of Ctrl+C\n");
    TerminateProcess(process.get(), 1);
    return 3;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  std::printf("the command ended with %lu\n", code);
  const forms::UniqueHandle theCase(OpenProcess(SYNCHRONIZE, FALSE, casePid));
  if (theCase && WaitForSingleObject(theCase.get(), 0) == WAIT_TIMEOUT) {
    std::printf("the case, process %lu, still runs\n", casePid);
    return 3;
  }
  std::printf("the case has ended\n");
  return code == 0 ? 4 : 0;
}

// Starts itself again in a console of its own, without a window, and hands on its output.
int CtrlC() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const forms::UniqueHandle process = StartWithThisOutput(
      self, L"\"" + std::wstring(self) + L"\" ctrl-c-in-console " + CommandAfter(L"ctrl-c"),
      CREATE_NO_WINDOW);
  if (!process) {
    std::fprintf(stderr, "cannot start a console of its own: %lu\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc >= 2 ? argv[1] : L"";
  if (verb == L"screen" && argc == 2)
    return Screen();
  if (verb == L"registry-screen" && argc == 4)
    return RegistryScreen(std::wcstoul(argv[2], nullptr, 10), std::wcstoul(argv[3], nullptr, 10));
  if (verb == L"installer" && argc == 2)
    return Installer();
  if (verb == L"kill-run" && argc == 2)
    return KillRun();
  if (verb == L"ctrl-c" && argc >= 3)
    return CtrlC();
  if (verb == L"ctrl-c-in-console" && argc >= 3)
    return CtrlCInConsole(CommandAfter(L"ctrl-c-in-console"));
  std::fputs(
      "usage: machine_probe screen | registry-screen W H | installer | kill-run | ctrl-c "
      "COMMAND...\n",
      stderr);
  return 2;
}
