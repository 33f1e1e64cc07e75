#include "machine.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "files.h"
#include "forms/exceptions.h"
#include "platform.h"

namespace tests {

namespace {

using namespace std::chrono_literals;

// One lock for the whole machine, whichever user or session runs the tests; and, beside it, what
// the run that holds it is, for a run that waits (seen from the same session only).
constexpr wchar_t kLockName[] = L"Global\\KestrowTestsMachine";
constexpr wchar_t kHolderName[] = L"Local\\KestrowTestsMachineHolder";
constexpr DWORD kHolderBytes = 2048;
// How long a run waits for another to give the machine back before it refuses.
constexpr auto kLockWait = 10min;
// How long a folder that a program still uses is tried again: as long as a program that was just
// ended may take to go, or a scanner to let go of a file.
constexpr auto kRetryFor = 10s;

std::string ErrorText(DWORD code) {
  return forms::WideToUtf8(forms::SystemErrorText(code)) + " (error " + std::to_string(code) + ")";
}

std::wstring MarkIn(const wchar_t* folder) {
  return std::wstring(folder) + L"\\" + kMarkName;
}

bool WriteMark(const wchar_t* folder) {
  const forms::UniqueHandle mark(CreateFileW(MarkIn(folder).c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!mark)
    return false;
  constexpr char kText[] = "Made by Kestrow's tests, which remove this folder when they end.\r\n";
  DWORD written = 0;
  return WriteFile(mark.get(), kText, sizeof kText - 1, &written, nullptr) != FALSE;
}

// Tries `attempt` until it succeeds or kRetryFor has passed, while it fails as a file in use
// does; says whether it succeeded, with the last error in `error`.
bool Retried(const std::function<bool()>& attempt, DWORD& error) {
  const auto deadline = std::chrono::steady_clock::now() + kRetryFor;
  for (;;) {
    if (attempt()) {
      error = ERROR_SUCCESS;
      return true;
    }
    error = GetLastError();
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                       error == ERROR_LOCK_VIOLATION || error == ERROR_DIR_NOT_EMPTY;
    if (!inUse || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(100ms);
  }
}

// Removes a link itself, never what it points to.
bool RemoveLink(const std::wstring& path, bool toFolder) {
  return (toFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != FALSE;
}

bool RemoveFile(const std::wstring& path) {
  if (DeleteFileW(path.c_str()))
    return true;
  // A read-only file: the tests may have copied one.
  return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && DeleteFileW(path.c_str());
}

// Removes all that a folder holds but the file `kept` (a path in it, or none); says whether all
// of it went.
bool RemoveContents(const std::wstring& folder, const std::wstring& kept = L"") {
  bool removed = true;
  for (const FolderEntry& entry : FolderEntries(folder)) {
    const std::wstring path = folder + L"\\" + entry.name;
    if (path == kept)
      continue;
    const bool gone = entry.isLink     ? RemoveLink(path, entry.isFolder)
                      : entry.isFolder ? RemoveTree(path)
                                       : RemoveFile(path);
    removed = gone && removed;
  }
  return removed;
}

// What a run that holds the machine says of itself.
std::wstring HolderText(const std::wstring& id, std::string_view who) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t since[32];
  swprintf(since, 32, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
           now.wMinute, now.wSecond);
  return L"run " + id + L": " + forms::Utf8ToWide(who) + L", process " +
         std::to_wstring(GetCurrentProcessId()) + L", since " + since;
}

// What the run that holds the machine says of itself, if it runs in this session.
std::string Holder() {
  const forms::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, kHolderName));
  const void* view =
      mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kHolderBytes) : nullptr;
  if (view == nullptr)
    return "a run in another session, or one that says nothing of itself";
  std::wstring text(static_cast<const wchar_t*>(view), kHolderBytes / sizeof(wchar_t) - 1);
  UnmapViewOfFile(view);
  text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
  return forms::WideToUtf8(text);
}

}  // namespace

std::optional<std::string> MayNotChangeThisMachine() {
  if (UnderWine() || EnvironmentVariable(kMayChangeMachineVariable) == L"1")
    return std::nullopt;
  return "These tests change the Windows machine they run on: they fill C:\\KDX with programs of "
         "their own (moving one that is there aside, and back afterwards), change the screen's "
         "size, start and end programs, and install and uninstall Kestrow's package. They do that "
         "only when told they may: set " +
         forms::WideToUtf8(kMayChangeMachineVariable) +
         "=1 (docs/development.md, \"On Windows\"). Run them on a machine that is not a kiosk.";
}

std::wstring TestsFolder(const std::wstring& name) {
  return std::wstring(kTestsFolder) + L"\\" + name;
}

std::vector<FolderEntry> FolderEntries(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return entries;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

bool RemoveTree(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return RemoveLink(folder, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  RemoveContents(folder);
  return RemoveDirectoryW(folder.c_str()) != FALSE;
}

bool CarriesTheMark(const wchar_t* folder) {
  const DWORD attributes = GetFileAttributesW(MarkIn(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void MakeChildFolder() {
  if (CreateDirectoryW(kChildFolder, nullptr)) {
    if (!WriteMark(kChildFolder)) {
      const DWORD error = GetLastError();
      RemoveDirectoryW(kChildFolder);
      throw std::runtime_error("cannot mark C:\\KDX as the tests' own: " + ErrorText(error));
    }
    return;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("cannot make C:\\KDX for the stand-in children: " + ErrorText(error));
  if (!CarriesTheMark(kChildFolder))
    throw std::runtime_error(
        "C:\\KDX is there and is not the tests' own: the run moved any C:\\KDX aside when it "
        "began, so something else made this one while the tests ran. They leave it as it is.");
}

bool RemoveOwnChildFolder() {
  const std::wstring mark = MarkIn(kChildFolder);
  DWORD error = ERROR_SUCCESS;
  if (!Retried(
          [&] {
            if (RemoveContents(kChildFolder, mark))
              return true;
            SetLastError(ERROR_SHARING_VIOLATION);  // a program of the tests still runs there
            return false;
          },
          error))
    return false;
  DeleteFileW(mark.c_str());
  if (RemoveDirectoryW(kChildFolder))
    return true;
  WriteMark(kChildFolder);  // still the tests' own
  return false;
}

void MakeTestsFolderAfresh() {
  if (Exists(kTestsFolder)) {
    if (!CarriesTheMark(kTestsFolder))
      throw std::runtime_error(
          "C:\\kestrow-tests is there and was not made by the tests, which would fill it and "
          "remove it: move it away, then run them again.");
    RemoveTree(kTestsFolder);
  }
  if (!CreateDirectoryW(kTestsFolder, nullptr) || !WriteMark(kTestsFolder))
    throw std::runtime_error("cannot make C:\\kestrow-tests: " + ErrorText(GetLastError()));
}

MachineRun::MachineRun(std::string_view who) {
  if (const auto why = MayNotChangeThisMachine())
    throw std::runtime_error(*why);
  const std::wstring joining = EnvironmentVariable(kRunVariable);
  if (!joining.empty())
    JoinRun(joining);
  else
    TakeLock(who);
  try {
    MakeTestsFolderAfresh();
    // Last, since nothing after it may throw: Release puts it back.
    if (!joined_)
      KeepChildFolderAside();
  } catch (...) {
    if (lock_)
      ReleaseMutex(lock_.get());
    throw;
  }
}

void MachineRun::TakeLock(std::string_view who) {
  id_ = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  lock_.reset(CreateMutexW(nullptr, FALSE, kLockName));
  if (!lock_)
    throw std::runtime_error("cannot make the lock that one run of the tests holds at a time: " +
                             ErrorText(GetLastError()));
  DWORD waited = WaitForSingleObject(lock_.get(), 0);
  if (waited == WAIT_TIMEOUT) {
    std::fprintf(stderr,
                 "Another run of the tests holds this machine: %s. Waiting up to %d minutes for "
                 "it to give it back.\n",
                 Holder().c_str(), static_cast<int>(kLockWait.count()));
    std::fflush(stderr);
    waited = WaitForSingleObject(
        lock_.get(), static_cast<DWORD>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait).count()));
  }
  if (waited == WAIT_TIMEOUT)
    throw std::runtime_error("Another run of the tests has held this machine for " +
                             std::to_string(kLockWait.count()) + " minutes: " + Holder() +
                             ". Let it end, or end it, and run these again.");
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)  // abandoned: a run that was cut short
    throw std::runtime_error("cannot take the lock of the tests' runs: " +
                             ErrorText(GetLastError()));
  holder_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderBytes,
                                   kHolderName));
  if (void* view =
          holder_ ? MapViewOfFile(holder_.get(), FILE_MAP_WRITE, 0, 0, kHolderBytes) : nullptr) {
    const std::wstring text = HolderText(id_, who).substr(0, kHolderBytes / sizeof(wchar_t) - 1);
    std::copy(text.begin(), text.end(), static_cast<wchar_t*>(view));
    static_cast<wchar_t*>(view)[text.size()] = L'\0';
    UnmapViewOfFile(view);
  }
}

void MachineRun::JoinRun(const std::wstring& id) {
  const std::string named = "KESTROW_TESTS_RUN names run " + forms::WideToUtf8(id);
  const forms::UniqueHandle lock(OpenMutexW(SYNCHRONIZE, FALSE, kLockName));
  if (!lock)
    throw std::runtime_error(named + ", but no run of the tests holds this machine");
  const DWORD waited = WaitForSingleObject(lock.get(), 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    ReleaseMutex(lock.get());
    throw std::runtime_error(named + ", which has ended: no run of the tests holds this machine");
  }
  const std::string holder = Holder();
  if (holder.rfind("run " + forms::WideToUtf8(id) + ":", 0) != 0)
    throw std::runtime_error(named + ", and another holds this machine: " + holder);
  id_ = id;
  joined_ = true;
}

void MachineRun::KeepChildFolderAside() {
  if (Exists(kChildFolder) && !CarriesTheMark(kChildFolder)) {
    // Somebody's C:\KDX, perhaps a kiosk's real program: kept aside, whole, until the end.
    if (Exists(kKeptChildFolder))
      throw std::runtime_error(
          "C:\\KDX is there and so is C:\\KDX.kept-by-kestrow-tests, which an earlier run of the "
          "tests that was cut short kept aside: put the right one back as C:\\KDX and remove the "
          "other, then run the tests again.");
    DWORD error = ERROR_SUCCESS;
    if (!Retried([] { return MoveFileExW(kChildFolder, kKeptChildFolder, 0) != FALSE; }, error))
      throw std::runtime_error(
          "C:\\KDX is there and cannot be moved aside for the tests' own stand-ins: " +
          ErrorText(error) + ". Is its program running? End it, or move C:\\KDX away.");
  } else if (Exists(kChildFolder)) {
    RemoveOwnChildFolder();  // from a run that was cut short
  }
  // Kept aside now, or by an earlier run that was cut short before it could put it back.
  keptChildFolder_ = Exists(kKeptChildFolder);
}

std::optional<std::string> MachineRun::Release() {
  if (released_)
    return std::nullopt;
  released_ = true;
  std::string problems;
  const auto note = [&](const std::string& problem) {
    problems += (problems.empty() ? "" : " ") + problem;
  };
  // A launcher built in this process made C:\KDX its current directory, which keeps it.
  SetCurrentDirectoryW(L"C:\\");
  if (Exists(kChildFolder) && CarriesTheMark(kChildFolder) && !RemoveOwnChildFolder())
    note("The tests' own C:\\KDX could not be removed: does a program of theirs still run there?");
  if (CarriesTheMark(kTestsFolder) && !RemoveTree(kTestsFolder))
    note("C:\\kestrow-tests could not be removed.");
  if (!joined_) {
    DWORD error = ERROR_SUCCESS;
    if (keptChildFolder_ && !Exists(kChildFolder))
      Retried([] { return MoveFileExW(kKeptChildFolder, kChildFolder, 0) != FALSE; }, error);
    if (Exists(kKeptChildFolder))
      note("C:\\KDX.kept-by-kestrow-tests is still there" +
           (error != ERROR_SUCCESS ? " (" + ErrorText(error) + ")" : std::string()) +
           ": it holds the C:\\KDX that was there before the tests, which could not be put back. "
           "Put it back as C:\\KDX by hand.");
    holder_.reset();
    ReleaseMutex(lock_.get());
    lock_.reset();
  }
  if (problems.empty())
    return std::nullopt;
  return problems;
}

MachineRun::~MachineRun() {
  if (const auto problems = Release()) {
    std::fprintf(stderr, "The tests did not give the machine back whole: %s\n", problems->c_str());
    std::fflush(stderr);
  }
}

}  // namespace tests
