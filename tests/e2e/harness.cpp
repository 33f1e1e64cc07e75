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
#include "tests/standins/report.h"

namespace e2e {

LauncherBuild BuildUnderTest() {
  static const LauncherBuild build = EnvironmentVariable(L"KESTROW_E2E_LAUNCHER") == L"i686"
                                         ? LauncherBuild::Shipped
                                         : LauncherBuild::X64;
  return build;
}

std::optional<std::string> No32BitPrograms() {
  const std::wstring missing = EnvironmentVariable(L"KESTROW_NO_32BIT");
  if (missing.empty())
    return std::nullopt;
  return forms::WideToUtf8(missing);
}

Clock::duration Slack() {
  if (BuildUnderTest() == LauncherBuild::X64)
    return Clock::duration::zero();
  static const Clock::duration slack = [] {
    // None where nobody measured it: Windows runs the shipped exe as fast as the 64-bit build.
    const std::wstring seconds = EnvironmentVariable(L"KESTROW_SHIPPED_STARTUP_SECONDS");
    wchar_t* end = nullptr;
    const double value = std::wcstod(seconds.c_str(), &end);
    if (!seconds.empty() && (*end != L'\0' || !(value >= 0)))
      throw std::runtime_error("KESTROW_SHIPPED_STARTUP_SECONDS is no number of seconds");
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

const char* Name(Bits bits) {
  return bits == Bits::Sixty4 ? "64-bit" : "32-bit";
}

namespace {

std::wstring StandinPath(const std::wstring& name, Bits bits) {
  return BesideTests((bits == Bits::Thirty2 ? L"standins32\\" : L"") + name);
}

}  // namespace

std::optional<std::string> CannotRun(Bits bits) {
  if (bits == Bits::Sixty4)
    return std::nullopt;
  if (const auto missing = No32BitPrograms())
    return missing;
  if (GetFileAttributesW(StandinPath(L"standin_gui_child.exe", bits).c_str()) ==
      INVALID_FILE_ATTRIBUTES)
    return "no 32-bit stand-ins were built beside the tests (standins32\\): the build had no "
           "compiler for 32-bit Windows";
  return std::nullopt;
}

void InstallChild(const std::wstring& standinName, Bits bits) {
  MakeChildFolder();
  // A child that was just ended may not have gone yet: Windows lets TerminateProcess return
  // before, and its file stays in use until then.
  bool copied = false;
  DWORD error = ERROR_SUCCESS;
  WaitUntil(
      [&] {
        copied = CopyFileW(StandinPath(standinName, bits).c_str(), kChildPath, FALSE) != FALSE;
        error = copied ? ERROR_SUCCESS : GetLastError();
        return copied || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED);
      },
      5s);
  if (!copied)
    throw std::runtime_error("cannot install the stand-in child at C:\\KDX\\KDX.exe: " +
                             forms::WideToUtf8(forms::SystemErrorText(error)) +
                             " Is an earlier child still running?");
}

void RemoveChildProgram() {
  MakeChildFolder();
  if (!DeleteFileW(kChildPath) && GetLastError() != ERROR_FILE_NOT_FOUND)
    throw std::runtime_error("cannot remove the child program; is it still running?");
}

void RemoveChildFolder() {
  RemoveChildProgram();
  DeleteFileW(kMadeByTestsMark);
  if (!RemoveDirectoryW(kChildFolder)) {
    MakeChildFolder();  // still the tests' own
    throw std::runtime_error("cannot remove the child's folder");
  }
}

namespace {

std::vector<std::wstring> ReportFiles() {
  std::vector<std::wstring> files;
  for (const FolderEntry& entry : FolderEntries(standin::kReportsFolder, L"*.txt"))
    files.push_back(std::wstring(standin::kReportsFolder) + L"\\" + entry.name);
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
    if (key == L"processmachine")
      report.processMachine = std::stoul(value);
    if (key == L"nativemachine")
      report.nativeMachine = std::stoul(value);
    if (key == L"systemdllmachine")
      report.systemDllMachine = std::stoul(value);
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

// Where that build's Kestrow.exe is, beside the tests.
std::wstring ExeOf(LauncherBuild build) {
  return BesideTests(build == LauncherBuild::Shipped ? tests::kShippedExe : L"Kestrow.exe");
}

std::wstring LauncherUnderTest() {
  return ExeOf(BuildUnderTest());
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
  const std::wstring exe = TestsFolder(folder) + L"\\Kestrow.exe";
  CreateDirectoryW(TestsFolder(folder).c_str(), nullptr);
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

namespace {

// A job whose programs all end when its last handle closes.
forms::UniqueHandle JobForPrograms() {
  forms::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) {
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  return job;
}

std::size_t ProgramsIn(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return 0;
  return accounting.ActiveProcesses;
}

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

Launcher::Launcher(LauncherBuild build) {
  ClearReports();
  Start(ExeOf(build));
}

Launcher::Launcher(const std::wstring& exe) {
  ClearReports();
  Start(exe);
}

void Launcher::Start(const std::wstring& exe) {
  // Started suspended, so that it is in its job before it can start anything.
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &started))
    throw std::runtime_error("cannot start Kestrow.exe: " +
                             forms::WideToUtf8(forms::SystemErrorText(GetLastError())));
  process_.reset(started.hProcess);
  const forms::UniqueHandle thread(started.hThread);
  pid_ = started.dwProcessId;
  job_ = JobForPrograms();
  if (job_ && !AssignProcessToJobObject(job_.get(), process_.get()))
    job_.reset();  // then the reports name what it started
  ResumeThread(thread.get());
}

std::optional<std::string> Launcher::WineTraceUnavailable() {
  if (EnvironmentVariable(L"KESTROW_WINE_TRACED_START").empty())
    return std::string(
        "Wine's trace of a program goes to the Unix side, and only Wine's test runner starts a "
        "program with one (KESTROW_WINE_TRACED_START)");
  return std::nullopt;
}

Launcher::Launcher(const wchar_t* traceChannels) {
  ClearReports();
  if (const auto why = WineTraceUnavailable())
    throw std::runtime_error(*why);
  // A copy of its own, in the tests' folder: its trace goes beside it.
  CreateDirectoryW(TestsFolder(L"traced").c_str(), nullptr);
  traced_ = TestsFolder(L"traced") + L"\\Kestrow.exe";
  if (!CopyFileW(LauncherUnderTest().c_str(), traced_.c_str(), FALSE))
    throw std::runtime_error("cannot copy Kestrow.exe");
  DeleteFileW((traced_ + L".wine-trace.txt").c_str());
  // Wine runs the Unix script for CreateProcessW but hands back no Windows process: the
  // launcher that it starts is found by name.
  const std::set<DWORD> before = ProcessesNamed(L"Kestrow.exe");
  const forms::UniqueHandle script =
      StartProgram(EnvironmentVariable(L"KESTROW_WINE_TRACED_START") + L" " + traceChannels +
                       L" \"" + traced_ + L"\"",
                   "cannot start Kestrow.exe with Wine's trace");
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
      Within(10s));
  if (!process_)
    throw std::runtime_error("Kestrow.exe did not start with Wine's trace");
}

std::string Launcher::WineTrace() const {
  return FileBytes(traced_ + L".wine-trace.txt");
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
  // Whatever it started that still runs, and their own children.
  if (job_) {
    TerminateJobObject(job_.get(), 0);
    WaitUntil([&] { return ProgramsIn(job_.get()) == 0; }, 10s);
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
