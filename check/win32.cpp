/*
 * Gathers the facts the checks are judged by: processes, windows, files, signature, installation
 * and a trial start, and also writes the output. The helpers in the unnamed namespace each answer
 * one question, and the public functions put their answers together into the structures the caller
 * receives. A question that fails leaves its field at its default or records the error code, and
 * the remaining questions are mostly still asked. Error codes are read right after the call that
 * set them, since a later call may overwrite them. Handles go into owning objects as soon as they
 * are obtained, so early returns release them.
 */
#include "win32.h"

#include <windows.h>

#include <msi.h>
#include <softpub.h>
#include <tlhelp32.h>
#include <wintrust.h>

#include <algorithm>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "forms/system_functions.h"
#include "forms/window_search.h"

namespace check::win32 {

namespace {

using forms::ChildWindows;
using forms::TopLevelWindows;

// Long enough for a window that answers at all, even on a loaded machine; Windows itself calls a
// window that has not taken its messages for 5 s not responding.
constexpr UINT kAnswerMilliseconds = 5000;
// The most Head reads of a file: a longer file is cut here, a shorter one gives what it has.
constexpr std::size_t kHeadBytes = 64 * 1024;
// How long TryStart waits for the process it ended to be gone; when the time runs out, `ended` is
// false.
constexpr DWORD kEndMilliseconds = 5000;

// Tells the owning wrapper what an empty key is and how to close a real one, so that each return
// in RunValue closes the key.
struct RegistryKeyTraits {
  static HKEY Invalid() { return nullptr; }
  static bool IsValid(HKEY key) { return key != nullptr; }
  static void Close(HKEY key) { RegCloseKey(key); }
};
using UniqueRegistryKey = forms::UniqueResource<HKEY, RegistryKeyTraits>;

// The system's text for an error code or HRESULT, without its line break; none where it has
// none (Wine has no text for many of Authenticode's).
std::wstring SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer,
  // hence the cast; `owner` frees it. IGNORE_INSERTS leaves marks such as %1 in the text, as there
  // are no arguments to fill them, and TryStart replaces that one itself. On failure the length is
  // 0 and the text empty.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const forms::UniqueLocalMemory owner(buffer);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  return text;
}

// A FILETIME as one number of 100 ns steps, so that times can be compared and subtracted. The high
// half is widened before the shift, or its bits would be lost: high 1 and low 0 give 4294967296.
std::uint64_t Ticks(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// ---- Processes and windows ----

void ReadProcess(ProcessSeen& process) {
  // Asked before the process is opened, because it needs no handle: the session can be known even
  // for a process this user may not open.
  DWORD session = 0;
  if (ProcessIdToSessionId(process.pid, &session))
    process.session = session;
  const forms::UniqueHandle opened(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.pid));
  if (!opened)
    return;
  std::wstring image(32768, L'\0');
  // Goes in as the room in the buffer and comes back as the characters written, without the
  // terminator. The buffer holds the longest path Windows allows.
  DWORD length = static_cast<DWORD>(image.size());
  if (QueryFullProcessImageNameW(opened.get(), 0, image.data(), &length))
    process.image = image.substr(0, length);
  // GetProcessTimes wants all four places, though just the creation time is used.
  FILETIME created{}, exited{}, kernel{}, user{};
  if (GetProcessTimes(opened.get(), &created, &exited, &kernel, &user))
    process.created = Ticks(created);
}

// Another process's window text: WM_GETTEXT, which Windows carries across processes.
std::wstring TextOf(HWND window) {
  // Room for 4095 characters and the terminator; a longer text is cut.
  std::wstring text(4096, L'\0');
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, kAnswerMilliseconds, &length))
    return {};
  // The length is the other process's own answer, so it is held to the buffer's size.
  text.resize(std::min<std::size_t>(length, text.size()));
  return text;
}

// The message of each message box the process shows: the text of its static controls that are
// not its icon (whose id differs between Windows versions).
std::vector<std::wstring> ErrorReportsOf(DWORD pid) {
  std::vector<std::wstring> reports;
  // #32770 is the class of Windows' dialogs, message boxes among them. Hidden ones are passed
  // over, as the user does not see them.
  for (HWND box : TopLevelWindows(pid, L"#32770")) {
    if (!IsWindowVisible(box))
      continue;
    std::wstring message;
    for (HWND child : ChildWindows(box, L"Static")) {
      // The kind of a static control is a number in the low bits of its style, not a flag of its
      // own, so it is masked out and compared whole.
      if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        continue;
      const std::wstring text = TextOf(child);
      // Several texts in one box are joined by a space: "Cannot start" and "Access is denied."
      // become "Cannot start Access is denied."
      if (!text.empty())
        message += (message.empty() ? L"" : L" ") + text;
    }
    if (!message.empty())
      reports.push_back(message);
  }
  return reports;
}

// ---- Files ----

PathSeen LookAt(const wchar_t* path) {
  PathSeen seen;
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &attributes)) {
    seen.error = GetLastError();
    // A missing folder on the way counts as missing too. Other errors, such as access denied, do
    // not show that the path is absent, so they are kept apart as unreadable.
    seen.kind = seen.error == ERROR_FILE_NOT_FOUND || seen.error == ERROR_PATH_NOT_FOUND
                    ? PathKind::Missing
                    : PathKind::Unreadable;
    return seen;
  }
  seen.kind = (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder
                                                                            : PathKind::File;
  // Joins the two halves of the size, so files of 4 GiB and more come out right: high 1 and low 0
  // are 4294967296 bytes.
  seen.bytes = static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32 | attributes.nFileSizeLow;
  return seen;
}

// The first bytes of a file; others may go on reading, writing and deleting it meanwhile.
std::optional<std::string> Head(const wchar_t* path, std::uint32_t& error) {
  const forms::UniqueHandle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = GetLastError();
    return std::nullopt;
  }
  std::string bytes(kHeadBytes, '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
    error = GetLastError();
    return std::nullopt;
  }
  // Cuts the buffer to what was read. An empty file therefore gives an empty string, which differs
  // from the nullopt of a file that could not be read.
  bytes.resize(read);
  return bytes;
}

// The manifest Windows starts the program with, if the image has one.
std::optional<std::string> ManifestOf(const wchar_t* path) {
  // Mapped as data, the image's code does not run and its imports are not loaded, so this also
  // works for a program built for another processor.
  const forms::UniqueModule image(
      LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!image)
    return std::nullopt;
  // Resource number 1 is where Windows looks for the manifest of a program it starts.
  const HRSRC found = FindResourceW(image.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  const HGLOBAL loaded = found != nullptr ? LoadResource(image.get(), found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr)
    return std::nullopt;
  // Copied out, because the resource's memory belongs to the mapped image, which is released on
  // return.
  return std::string(static_cast<const char*>(data), SizeofResource(image.get(), found));
}

// Reads this process's own token. Each of the two answers is stored just when its query succeeds,
// so one can be known without the other.
Elevation OwnElevation() {
  Elevation elevation;
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
    return elevation;
  const forms::UniqueHandle token(opened);
  TOKEN_ELEVATION elevated{};
  DWORD size = 0;
  if (GetTokenInformation(token.get(), TokenElevation, &elevated, sizeof elevated, &size))
    elevation.elevated = elevated.TokenIsElevated != 0;
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  // A limited token is what UAC gives an administrator whose program was not started elevated: the
  // account has the rights, this process does not.
  if (GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size))
    elevation.limited = type == TokenElevationTypeLimited;
  return elevation;
}

// Authenticode, as Windows checks a file, with no revocation check and nothing fetched from the
// network: a kiosk may have none, and the check has to answer at once.
SignatureSeen SignatureOf(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  // Verifying with this action keeps the provider's state open, so that the signer can be read
  // from it below. The second WinVerifyTrust call, with CLOSE, frees it and has to run whatever
  // the result was.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE in place of a window tells WinVerifyTrust that there is no user to ask.
  const auto noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  SignatureSeen seen;
  seen.result = WinVerifyTrust(noWindow, &action, &data);
  seen.lastError = static_cast<std::int32_t>(GetLastError());
  // The result is a signed number, and the cast keeps its bits: -2146762496 is 0x800B0100, the
  // form in which the system's texts are looked up.
  seen.resultText = SystemText(static_cast<DWORD>(seen.result));
  if (seen.result == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer =
        provider != nullptr ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    // The chain starts with the signer's own certificate, followed by those that issued it, so
    // entry 0 holds the name to show. The name is copied before the state is closed.
    if (signer != nullptr && signer->csCertChain > 0 && signer->pasCertChain[0].pCert != nullptr) {
      wchar_t name[256] = L"";
      CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                         name, 256);
      seen.signer = name;
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(noWindow, &action, &data);
  return seen;
}

// Translates the processor's architecture into the numbers PE headers use, so that it can be
// compared with an image's machine. Whatever is not listed counts as x86.
std::uint16_t MachineOf(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return IMAGE_FILE_MACHINE_AMD64;
    case PROCESSOR_ARCHITECTURE_ARM64:
      return IMAGE_FILE_MACHINE_ARM64;
    case PROCESSOR_ARCHITECTURE_ARM:
      return IMAGE_FILE_MACHINE_ARMNT;
    case PROCESSOR_ARCHITECTURE_IA64:
      return IMAGE_FILE_MACHINE_IA64;
    default:
      return IMAGE_FILE_MACHINE_I386;
  }
}

// ---- The installation ----

std::optional<std::wstring> RunValue() {
  HKEY opened = nullptr;
  // Where a 32-bit package writes it, whichever bitness this program is.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const UniqueRegistryKey key(opened);
  DWORD bytes = 0;
  // The first call asks just for the size in bytes, the second fetches the text. If the value has
  // grown beyond the buffer in between, the second call fails and no value is reported.
  if (RegGetValueW(key.get(), nullptr, L"Kestrow", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, L"Kestrow", RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The size counts the terminator and the buffer has one character more, so the text ends at the
  // first zero: "abc" is 8 bytes, gives a buffer of 5 characters and is cut to 3.
  value.resize(value.find(L'\0'));
  return value;
}

void WriteTo(DWORD which, const std::wstring& text) {
  const HANDLE out = GetStdHandle(which);
  DWORD mode = 0, written = 0;
  // GetConsoleMode succeeds just for a console, which is how one is told from a file or a pipe. A
  // console takes UTF-16 directly, whatever its code page; elsewhere the text goes out as UTF-8.
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = forms::WideToUtf8(text);
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

std::uint32_t OwnSession() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

// In UTC and in the same units as a process's creation time, so that the difference is the
// process's age.
std::uint64_t Now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

// Counts from the start of Windows and does not jump when the clock is set, unlike Now.
std::uint64_t Milliseconds() {
  return GetTickCount64();
}

void Pause(unsigned milliseconds) {
  Sleep(milliseconds);
}

std::vector<ProcessSeen> Processes(const std::vector<std::wstring>& exeNames,
                                   std::uint32_t& error) {
  std::vector<ProcessSeen> processes;
  error = 0;
  const forms::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    error = GetLastError();
    return processes;
  }
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const bool wanted = std::any_of(exeNames.begin(), exeNames.end(), [&](const auto& name) {
      // Compares whole file names without regard to case, so "kdx.exe" matches "KDX.exe".
      return lstrcmpiW(entry.szExeFile, name.c_str()) == 0;
    });
    if (!wanted)
      continue;
    ProcessSeen process;
    process.pid = entry.th32ProcessID;
    // The parent's number as it was when the process started. That parent may have ended and its
    // number gone to another process, so the creation times matter when the two are matched.
    process.parentPid = entry.th32ParentProcessID;
    process.exeName = entry.szExeFile;
    // Needs the pid set above. A process that has ended since the snapshot, or that may not be
    // opened, stays in the list with those fields unread.
    ReadProcess(process);
    processes.push_back(std::move(process));
  }
  return processes;
}

WindowSeen AskWindow(std::uint32_t pid) {
  WindowSeen seen;
  const std::vector<HWND> windows = TopLevelWindows(pid, kWindowClass);
  if (windows.empty()) {
    seen.answer = WindowAnswer::NoWindow;
    return seen;
  }
  const HWND window = windows.front();
  DWORD_PTR result = 0;
  SetLastError(ERROR_SUCCESS);
  // Asks Windows first, so that a window already known to hang does not cost the full wait.
  if (IsHungAppWindow(window)) {
    seen.answer = WindowAnswer::Hung;
  } else if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                  kAnswerMilliseconds, &result)) {
    seen.error = GetLastError();
    // A failure without an error code counts as a timeout too, which is why the last error was
    // cleared beforehand. Access denied is what Windows answers when the window belongs to a
    // process of higher integrity.
    seen.answer = seen.error == ERROR_TIMEOUT || seen.error == ERROR_SUCCESS ? WindowAnswer::Hung
                  : seen.error == ERROR_ACCESS_DENIED                        ? WindowAnswer::Refused
                                                                             : WindowAnswer::Failed;
  } else {
    // The texts are read just after the window has answered, since each is a message of its own
    // with its own wait.
    seen.answer = WindowAnswer::Answered;
    for (HWND edit : ChildWindows(window, L"Edit"))
      seen.fields.push_back(TextOf(edit));
    seen.errorReports = ErrorReportsOf(pid);
  }
  return seen;
}

// In pixels as this process is shown them: Windows scales these numbers for a process that is not
// DPI aware.
ScreenSize PrimaryScreen() {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

ProgramSeen LookAtProgram() {
  ProgramSeen program;
  program.folder = LookAt(kChildFolder);
  program.file = LookAt(kChildPath);
  program.elevation = OwnElevation();
  // Without a file there are no bytes, manifest or signature to read. The folder, the file's state
  // and the elevation are already filled in, so the caller can still tell what is missing.
  if (program.file.kind != PathKind::File)
    return program;
  program.head = Head(kChildPath, program.readError);
  program.manifest = ManifestOf(kChildPath);
  program.signature = SignatureOf(kChildPath);
  return program;
}

MachineSupport MachinesFor(std::uint16_t imageMachine) {
  MachineSupport support;
  // Both from Windows 10 on; before, the processor's architecture tells the native machine.
  using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  using GetMachineTypeAttributesFunction = HRESULT(WINAPI*)(USHORT, int*);
  // Static, so that each function is looked up once; a null pointer means that this Windows lacks
  // it.
  static const auto isWow64Process2 =
      forms::OptionalSystemFunction<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2");
  static const auto getMachineTypeAttributes =
      forms::OptionalSystemFunction<GetMachineTypeAttributesFunction>(L"kernel32.dll",
                                                                      "GetMachineTypeAttributes");
  USHORT process = 0, native = 0;
  if (isWow64Process2 != nullptr && isWow64Process2(GetCurrentProcess(), &process, &native)) {
    support.native = native;
  } else {
    SYSTEM_INFO system{};
    // The native variant, because GetSystemInfo would tell a 32-bit program on 64-bit Windows that
    // the processor is x86.
    GetNativeSystemInfo(&system);
    support.native = MachineOf(system.wProcessorArchitecture);
  }
  constexpr int kUserEnabled = 1;  // MACHINE_ATTRIBUTES: it runs user-mode code of that machine
  int attributes = 0;
  // Where the function is absent or fails, runsImageMachine is left unset here, so "not known"
  // does not turn into "no".
  if (getMachineTypeAttributes != nullptr &&
      SUCCEEDED(getMachineTypeAttributes(imageMachine, &attributes)))
    support.runsImageMachine = (attributes & kUserEnabled) != 0;
  return support;
}

StartTried TryStart() {
  StartTried tried;
  // As Kestrow starts it: the path as the whole command line, in its own folder and a console of
  // its own, shown normally; and suspended, so that none of its code runs. In a job that ends it
  // should this program end before it does.
  std::wstring commandLine = kChildPath;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag Windows ignores wShowWindow.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  // The command line is passed as a writable buffer because CreateProcessW may change it in place,
  // which a constant string would not allow.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr,
                      L"C:\\KDX\\", &startup, &started)) {
    tried.error = GetLastError();
    tried.errorText = SystemText(tried.error);
    // Some system texts name the program by a mark: "%1 is not a valid Win32 application." becomes
    // "C:\KDX\KDX.exe is not a valid Win32 application."
    const auto insert = tried.errorText.find(L"%1");
    if (insert != std::wstring::npos)
      tried.errorText.replace(insert, 2, kChildPath);
    return tried;
  }
  const forms::UniqueHandle process(started.hProcess);
  const forms::UniqueHandle thread(started.hThread);
  const forms::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the job's last handle ends the processes in it, and Windows closes that handle even
    // if this program dies here. Otherwise a suspended process could be left behind.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job.get(), process.get());
  }
  tried.started = true;
  tried.pid = started.dwProcessId;
  TerminateProcess(process.get(), 1);
  // TerminateProcess returns before the process is gone, so the wait is what shows that it has
  // ended.
  tried.ended = WaitForSingleObject(process.get(), kEndMilliseconds) == WAIT_OBJECT_0;
  return tried;
}

InstallationSeen LookAtInstallation(const wchar_t* upgradeCode, const wchar_t* exeComponent) {
  InstallationSeen installation;
  installation.runValue = RunValue();
  // A product code is a GUID in braces, 38 characters, and the terminator makes 39.
  wchar_t product[39] = L"";
  const UINT found = MsiEnumRelatedProductsW(upgradeCode, 0, 0, product);
  // No product with this upgrade code is an answer, not an error: `installed` stays empty, and the
  // Run value read above is still returned.
  if (found == ERROR_NO_MORE_ITEMS)
    return installation;
  if (found != ERROR_SUCCESS) {
    installation.error = found;
    return installation;
  }
  InstallSeen installed;
  installed.productCode = product;
  wchar_t version[64] = L"";
  DWORD length = 64;
  if (MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &length) == ERROR_SUCCESS)
    installed.version = version;
  std::wstring path(32768, L'\0');
  // Set again, because the version query has overwritten it with its own length.
  length = static_cast<DWORD>(path.size());
  const INSTALLSTATE state = MsiGetComponentPathW(product, exeComponent, path.data(), &length);
  installed.exeState = state == INSTALLSTATE_LOCAL    ? ComponentState::Local
                       : state == INSTALLSTATE_ABSENT ? ComponentState::Absent
                                                      : ComponentState::Other;
  // Just a component installed on this machine has a file whose signature can be checked; in the
  // other states the path and the signature are left unset.
  if (installed.exeState == ComponentState::Local) {
    installed.installedExe = path.substr(0, length);
    installation.signature = SignatureOf(installed.installedExe);
  }
  installation.installed = installed;
  return installation;
}

void Write(const std::wstring& text) {
  WriteTo(STD_OUTPUT_HANDLE, text);
}

void WriteBytes(const std::string& bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  // A console would read the bytes in its own code page, so they are decoded and written as text.
  // A file or a pipe gets them unchanged.
  if (GetConsoleMode(out, &mode)) {
    WriteTo(STD_OUTPUT_HANDLE, forms::Utf8ToWide(bytes));
    return;
  }
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void WriteError(const std::wstring& text) {
  WriteTo(STD_ERROR_HANDLE, text);
}

}  // namespace check::win32
