#include "harness.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "forms/exceptions.h"
#include "forms/system_functions.h"
#include "shipped_exe.h"
#include "tests/standins/report.h"

namespace e2e {

namespace {

std::wstring EnvironmentVariable(const wchar_t* name) {
  std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

}  // namespace

LauncherBuild BuildUnderTest() {
  static const LauncherBuild build = EnvironmentVariable(L"KESTROW_E2E_LAUNCHER") == L"i686"
                                         ? LauncherBuild::Shipped
                                         : LauncherBuild::X64;
  return build;
}

int WineMajorVersion() {
  using GetVersion = const char*(CDECL*)();
  static const int version = [] {
    const auto get = forms::OptionalSystemFunction<GetVersion>(L"ntdll.dll", "wine_get_version");
    return get != nullptr ? std::atoi(get()) : 0;
  }();
  return version;
}

Clock::duration Slack() {
  if (BuildUnderTest() == LauncherBuild::X64)
    return Clock::duration::zero();
  static const Clock::duration slack = [] {
    const std::wstring seconds = EnvironmentVariable(L"KESTROW_SHIPPED_STARTUP_SECONDS");
    wchar_t* end = nullptr;
    const double value = std::wcstod(seconds.c_str(), &end);
    if (seconds.empty() || *end != L'\0' || !(value > 0))
      throw std::runtime_error(
          "KESTROW_SHIPPED_STARTUP_SECONDS holds no start-up time; tools/test measures it");
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * value));
  }();
  return slack;
}

bool WaitUntil(const std::function<bool()>& done, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done())
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::wstring WindowsPath(std::wstring_view unixPath) {
  std::wstring path = L"Z:" + std::wstring(unixPath);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::wstring BesideTests(const std::wstring& fileName) {
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1) + fileName;
}

void InstallChild(const std::wstring& standinName) {
  CreateDirectoryW(kChildFolder, nullptr);
  if (!CopyFileW(BesideTests(standinName).c_str(), kChildPath, FALSE))
    throw std::runtime_error("cannot install the stand-in child");
}

void RemoveChildProgram() {
  CreateDirectoryW(kChildFolder, nullptr);
  if (!DeleteFileW(kChildPath) && GetLastError() != ERROR_FILE_NOT_FOUND)
    throw std::runtime_error("cannot remove the child program; is it still running?");
}

void RemoveChildFolder() {
  RemoveChildProgram();
  if (!RemoveDirectoryW(kChildFolder))
    throw std::runtime_error("cannot remove the child's folder");
}

namespace {

std::vector<std::wstring> ReportFiles() {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = std::wstring(standin::kReportsFolder) + L"\\*.txt";
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return files;
  do {
    files.push_back(std::wstring(standin::kReportsFolder) + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

ChildReport ParseReport(const std::wstring& text) {
  ChildReport report;
  std::wistringstream lines(text);
  std::wstring line;
  while (std::getline(lines, line)) {
    const auto equals = line.find(L'=');
    if (equals == std::wstring::npos)
      continue;
    const std::wstring key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == L"pid")
      report.pid = std::stoul(value);
    if (key == L"commandline")
      report.commandLine = value;
    if (key == L"directory")
      report.directory = value;
    if (key == L"startflags")
      report.startFlags = std::stoul(value);
    if (key == L"showwindow")
      report.showWindow = std::stoul(value);
    if (key == L"console")
      report.console = value == L"1";
    if (key == L"consolewindow")
      report.consoleWindow = std::stoull(value);
    if (key == L"screen")
      report.screen = value;
    if (key == L"started")
      report.started = std::stoull(value);
  }
  return report;
}

}  // namespace

void ClearReports() {
  for (const auto& file : ReportFiles())
    DeleteFileW(file.c_str());
  CreateDirectoryW(standin::kReportsFolder, nullptr);
}

std::vector<ChildReport> Reports() {
  std::vector<ChildReport> reports;
  for (const auto& file : ReportFiles())
    reports.push_back(ParseReport(forms::Utf8ToWide(FileBytes(file))));
  std::sort(reports.begin(), reports.end(),
            [](const auto& a, const auto& b) { return a.started < b.started; });
  return reports;
}

std::vector<DWORD> ReportedPids() {
  std::vector<DWORD> pids;
  for (const auto& file : ReportFiles())
    pids.push_back(std::stoul(file.substr(file.find_last_of(L'\\') + 1)));
  return pids;
}

std::vector<ChildReport> WaitForReports(std::size_t count, Clock::duration timeout) {
  std::vector<ChildReport> reports;
  WaitUntil(
      [&] {
        reports = Reports();
        return reports.size() >= count;
      },
      timeout);
  return reports;
}

std::string FileBytes(const std::wstring& path) {
  const forms::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return {};
  std::string bytes(static_cast<std::size_t>(GetFileSize(file.get(), nullptr)), '\0');
  DWORD read = 0;
  ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  bytes.resize(read);
  return bytes;
}

forms::UniqueHandle OpenForExitCode(DWORD pid) {
  return forms::UniqueHandle(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

forms::UniqueHandle StartProgram(std::wstring commandLine, const char* failure) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started))
    throw std::runtime_error(failure);
  const forms::UniqueHandle thread(started.hThread);
  return forms::UniqueHandle(started.hProcess);
}

std::optional<DWORD> ExitCodeAfter(HANDLE process, Clock::duration timeout) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  if (WaitForSingleObject(process, static_cast<DWORD>(milliseconds.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

bool SetScreenSize(int width, int height) {
  // Wine treats setting the mode in force as a change too; a console living across one makes its
  // server crash later, so change nothing that needs no change.
  if (GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height)
    return true;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL &&
         GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height;
}

std::wstring TextOf(HWND window) {
  std::wstring text(40000, L'\0');
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &length);
  text.resize(length);
  return text;
}

RECT RectInParent(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

namespace {

bool IsClass(HWND window, const wchar_t* className) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return lstrcmpiW(name, className) == 0;
}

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

std::vector<HWND> MessageBoxesOf(DWORD pid) {
  WindowSearch search{pid, L"#32770", {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  std::erase_if(search.found, [](HWND box) { return !IsWindowVisible(box); });
  return search.found;
}

bool ShowsIcon(HWND box) {
  // The icon control's id differs between Windows and Wine; its style does not.
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsClass(child, L"Static") && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      return SendMessageW(child, STM_GETICON, 0, 0) != 0;
  }
  return false;
}

namespace {

const WORD kResourceLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The manifest a program is started with (CREATEPROCESS_MANIFEST_RESOURCE_ID).
const wchar_t* const kManifestId = MAKEINTRESOURCEW(1);

std::wstring LauncherUnderTest() {
  return BuildUnderTest() == LauncherBuild::Shipped ? WindowsPath(kShippedExe)
                                                    : BesideTests(L"Kestrow.exe");
}

// The exe under test mapped as an image, for its resources; and where one of them is in it.
forms::UniqueModule LauncherImage() {
  forms::UniqueModule exe(
      LoadLibraryExW(LauncherUnderTest().c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!exe)
    throw std::runtime_error("cannot read Kestrow.exe");
  return exe;
}

std::string_view FindLauncherResource(HMODULE exe, const wchar_t* type, const wchar_t* name) {
  const HRSRC resource = FindResourceExW(exe, type, name, kResourceLanguage);
  const HGLOBAL loaded = resource ? LoadResource(exe, resource) : nullptr;
  if (loaded == nullptr)
    throw std::runtime_error("cannot read a resource of Kestrow.exe");
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(exe, resource)};
}

std::string LauncherResource(const wchar_t* type, const wchar_t* name) {
  const forms::UniqueModule exe = LauncherImage();
  return std::string(FindLauncherResource(exe.get(), type, name));
}

}  // namespace

ULONG_PTR LauncherResourceAddress(const wchar_t* type, const wchar_t* name) {
  const forms::UniqueModule exe = LauncherImage();
  const auto bytes =
      reinterpret_cast<ULONG_PTR>(FindLauncherResource(exe.get(), type, name).data());
  // The handle of a module mapped for its resources has its low bits set.
  return bytes - (reinterpret_cast<ULONG_PTR>(exe.get()) & ~ULONG_PTR{3});
}

namespace {

std::wstring CopyLauncherWithResource(const std::wstring& folder, const wchar_t* type,
                                      const wchar_t* name, std::string_view bytes) {
  const std::wstring exe = folder + L"\\Kestrow.exe";
  CreateDirectoryW(folder.c_str(), nullptr);
  if (!CopyFileW(LauncherUnderTest().c_str(), exe.c_str(), FALSE))
    throw std::runtime_error("cannot copy Kestrow.exe");
  std::string data(bytes);
  const HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  const bool updated =
      update != nullptr && UpdateResourceW(update, type, name, kResourceLanguage, data.data(),
                                           static_cast<DWORD>(data.size()));
  // Ending the update is what closes it; one that failed is thrown away.
  if (update != nullptr && !EndUpdateResourceW(update, updated ? FALSE : TRUE))
    throw std::runtime_error("cannot write the copy of Kestrow.exe");
  if (!updated)
    throw std::runtime_error("cannot change a resource of a copy of Kestrow.exe");
  return exe;
}

// The Unix path of a file in the prefix, for the script that starts the shipped exe.
std::wstring UnixPath(const std::wstring& windowsPath) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix =
      forms::OptionalSystemFunction<ToUnix>(L"kernel32.dll", "wine_get_unix_file_name");
  char* unixPath = toUnix != nullptr ? toUnix(windowsPath.c_str()) : nullptr;
  if (unixPath == nullptr)
    throw std::runtime_error(
        "the shipped exe starts from the Unix side, and Wine has no path there");
  const std::wstring path = forms::Utf8ToWide(unixPath);
  HeapFree(GetProcessHeap(), 0, unixPath);
  return path;
}

}  // namespace

std::string LauncherDescription() {
  return LauncherResource(RT_RCDATA, L"THALVANE");
}

std::string LauncherManifest() {
  return LauncherResource(RT_MANIFEST, kManifestId);
}

std::wstring CopyLauncherWithDescription(const std::wstring& folder, std::string_view description) {
  return CopyLauncherWithResource(folder, RT_RCDATA, L"THALVANE", description);
}

std::wstring CopyLauncherWithManifest(const std::wstring& folder, std::string_view manifest) {
  return CopyLauncherWithResource(folder, RT_MANIFEST, kManifestId, manifest);
}

Launcher::Launcher(LauncherBuild build, Clock::duration timeout) {
  ClearReports();
  // A 64-bit process cannot start the 32-bit loader here (it would re-execute itself, which the
  // kernel refuses), so a script on the Unix side does, as tools/run does.
  if (build == LauncherBuild::Shipped)
    StartFromUnixSide(L"i686 \"" + std::wstring(kShippedExe) + L"\"", timeout);
  else
    Start(BesideTests(L"Kestrow.exe"));
}

Launcher::Launcher(const std::wstring& exe) {
  ClearReports();
  if (BuildUnderTest() == LauncherBuild::Shipped)
    StartFromUnixSide(L"i686 \"" + UnixPath(exe) + L"\"", Within(10s));
  else
    Start(exe);
}

void Launcher::Start(const std::wstring& exe) {
  process_ = StartProgram(L"\"" + exe + L"\"", "cannot start Kestrow.exe");
  pid_ = GetProcessId(process_.get());
}

namespace {

std::set<DWORD> ProcessesNamed(const wchar_t* exeName) {
  std::set<DWORD> pids;
  const forms::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (lstrcmpiW(entry.szExeFile, exeName) == 0)
      pids.insert(entry.th32ProcessID);
  }
  return pids;
}

}  // namespace

Launcher::Launcher(const wchar_t* traceChannels) {
  ClearReports();
  DeleteFileW(WindowsPath(kWineTraceFile).c_str());
  StartFromUnixSide(L"x64 \"" + std::wstring(kTestBuildExe) + L"\" " + traceChannels + L" \"" +
                        kWineTraceFile + L"\"",
                    Within(10s));
}

std::string Launcher::WineTrace() const {
  return FileBytes(WindowsPath(kWineTraceFile));
}

void Launcher::StartFromUnixSide(const std::wstring& arguments, Clock::duration timeout) {
  // Wine runs a Unix program for CreateProcessW but hands back no Windows process: the launcher
  // that the script starts is found by name.
  const std::set<DWORD> before = ProcessesNamed(L"Kestrow.exe");
  const forms::UniqueHandle script =
      StartProgram(L"Z:\\bin\\bash \"" + std::wstring(kStartLauncherScript) + L"\" " + arguments,
                   "cannot run the script that starts Kestrow.exe");

  WaitUntil(
      [&] {
        for (const DWORD pid : ProcessesNamed(L"Kestrow.exe")) {
          if (before.contains(pid))
            continue;
          process_.reset(OpenProcess(
              SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid));
          pid_ = pid;
          return static_cast<bool>(process_);
        }
        return false;
      },
      timeout);
  if (!process_)
    throw std::runtime_error("Kestrow.exe did not start from the Unix side");
}

Launcher::~Launcher() {
  // Closed as a user would, the launcher ends its own child, reported or not.
  if (Running()) {
    if (const HWND window = Window(0s))
      PostMessageW(window, WM_CLOSE, 0, 0);
    if (!ExitCode(Within(5s))) {
      TerminateProcess(process_.get(), 0);
      WaitForSingleObject(process_.get(), 5000);
    }
  }
  for (const auto& report : Reports()) {
    const forms::UniqueHandle child(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, report.pid));
    if (child && TerminateProcess(child.get(), 0))
      WaitForSingleObject(child.get(), 5000);
  }
}

bool Launcher::Running() const {
  return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

HWND Launcher::Window(Clock::duration timeout) const {
  HWND window = nullptr;
  WaitUntil(
      [&] {
        WindowSearch search{pid_, L"THalvane", {}};
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
        window = search.found.empty() || !IsWindowVisible(search.found.front())
                     ? nullptr
                     : search.found.front();
        return window != nullptr;
      },
      timeout);
  return window;
}

std::vector<HWND> Launcher::Edits() const {
  std::vector<HWND> edits;
  const HWND window = Window();
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsClass(child, L"Edit"))
      edits.push_back(child);
  }
  return edits;
}

std::vector<std::wstring> Launcher::FieldTexts() const {
  std::vector<std::wstring> texts;
  for (HWND edit : Edits())
    texts.push_back(TextOf(edit));
  return texts;
}

bool FieldsShow(const Launcher& launcher, const wchar_t* width, const wchar_t* height) {
  const auto texts = launcher.FieldTexts();
  return texts.size() == 3 && texts[0] == width && texts[1] == height;
}

bool FieldsShow(const Launcher& launcher, ScreenSize size) {
  return FieldsShow(launcher, std::to_wstring(size.width).c_str(),
                    std::to_wstring(size.height).c_str());
}

void Launcher::CloseAsUser() const {
  PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::optional<DWORD> Launcher::ExitCode(Clock::duration timeout) const {
  return ExitCodeAfter(process_.get(), timeout);
}

}  // namespace e2e
