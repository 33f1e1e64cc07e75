#include "machine.h"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "beds.h"
#include "files.h"
#include "forms/exceptions.h"
#include "installs.h"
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
// How long Windows lets a console program's handler run once its console closes, less a margin.
constexpr DWORD kClosingMilliseconds = 4000;

// The run that took the machine in this process, for the console's handler.
std::atomic<MachineRun*> owner{nullptr};
std::atomic<bool> interrupted{false};

std::string Utf8(const std::wstring& text) {
  return forms::WideToUtf8(text);
}

std::string ErrorText(DWORD code) {
  return Utf8(forms::SystemErrorText(code)) + " (error " + std::to_string(code) + ")";
}

std::wstring MarkIn(const std::wstring& folder) {
  return folder + L"\\" + kMarkName;
}

bool WriteMark(const std::wstring& folder) {
  const forms::UniqueHandle mark(CreateFileW(MarkIn(folder).c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!mark)
    return false;
  constexpr char kText[] = "Made by Kestrow's tests, which remove this folder when they end.\r\n";
  DWORD written = 0;
  return WriteFile(mark.get(), kText, sizeof kText - 1, &written, nullptr) != FALSE;
}

std::string RefusedLink(const std::wstring& path) {
  return Utf8(path) +
         " is a junction or a symbolic link: the tests never go through one, since what they "
         "would write or remove there is somewhere else. Take it away, or put a folder there, and "
         "run them again.";
}

void RefuseLink(const std::wstring& path) {
  if (IsLink(path))
    throw std::runtime_error(RefusedLink(path));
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

// Removes all that a folder holds but the files `kept` (paths in it); says whether all of it went.
bool RemoveContents(const std::wstring& folder, std::initializer_list<std::wstring> kept = {}) {
  bool removed = true;
  for (const FolderEntry& entry : FolderEntries(folder)) {
    const std::wstring path = folder + L"\\" + entry.name;
    if (std::any_of(kept.begin(), kept.end(), [&](const std::wstring& keep) {
          return CompareStringOrdinal(path.c_str(), -1, keep.c_str(), -1, TRUE) == CSTR_EQUAL;
        }))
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
  const forms::UniqueMappedView view(
      mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kHolderBytes) : nullptr);
  if (!view)
    return "a run in another session, or one that says nothing of itself";
  std::wstring text(static_cast<const wchar_t*>(view.get()), kHolderBytes / sizeof(wchar_t) - 1);
  text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
  return Utf8(text);
}

// The bed whose lane this prefix is, as opening the lane wrote it; empty if it is none.
std::string LaneOfThisPrefix() {
  const std::string proof = ReadFileBytes(kLaneProof).value_or("");
  constexpr std::string_view kKey = "bed=";
  if (proof.rfind(kKey, 0) != 0)
    return "";
  return proof.substr(kKey.size(), proof.find_first_of("\r\n") - kKey.size());
}

// Ends every program this process started and those they started, as far as they still run:
// what an interrupted run must end before it can give back the folders they run in.
void EndProgramsStartedHere() {
  const forms::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return;
  std::vector<PROCESSENTRY32W> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    processes.push_back(entry);
  std::vector<DWORD> started{GetCurrentProcessId()};
  for (std::size_t i = 0; i < started.size(); ++i) {
    for (const PROCESSENTRY32W& process : processes) {
      if (process.th32ParentProcessID == started[i] &&
          std::find(started.begin(), started.end(), process.th32ProcessID) == started.end())
        started.push_back(process.th32ProcessID);
    }
  }
  for (std::size_t i = 1; i < started.size(); ++i) {
    const forms::UniqueHandle process(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, started[i]));
    if (process && TerminateProcess(process.get(), STATUS_CONTROL_C_EXIT))
      WaitForSingleObject(process.get(), 5000);
  }
}

}  // namespace

std::optional<std::string> MayNotChangeThisMachine() {
  if (UnderWine()) {
    const std::string lane = LaneOfThisPrefix();
    if (lane.empty())
      return "Under Wine these tests change only the prefix of a test bed's lane that tools/test "
             "opened, and this prefix is none (it has no " +
             Utf8(kLaneProof) + "): run them with tools/test, one case with tools/test -R NAME.";
    if (lane != ThisBedName())
      return "This prefix is the lane of test bed " + lane + ", and this program runs in bed " +
             ThisBedName() + ": run it with tools/test.";
    return std::nullopt;
  }
  if (EnvironmentVariable(kMayChangeMachineVariable) == L"1")
    return std::nullopt;
  return "These tests change the Windows machine they run on: they fill C:\\KDX with programs of "
         "their own (moving one that is there aside, and back afterwards), change the screen's "
         "size, start and end programs, and install and uninstall Kestrow's package. They do that "
         "only when told they may: set " +
         Utf8(kMayChangeMachineVariable) +
         "=1 (docs/development.md, \"On Windows\"). Run them on a machine that is not a kiosk.";
}

std::wstring TestsFolder(const std::wstring& name) {
  return std::wstring(kTestsFolder) + L"\\" + name;
}

std::vector<FolderEntry> FolderEntries(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found{};
  const forms::UniqueFindHandle search(FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
  if (!search)
    return entries;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (FindNextFileW(search.get(), &found));
  return entries;
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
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

bool CarriesTheMark(const std::wstring& folder) {
  if (IsLink(folder))
    return false;
  const DWORD attributes = GetFileAttributesW(MarkIn(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void MakeChildFolder(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) {
    if (!WriteMark(folder)) {
      const DWORD error = GetLastError();
      RemoveDirectoryW(folder.c_str());
      throw std::runtime_error("cannot mark " + Utf8(folder) +
                               " as the tests' own: " + ErrorText(error));
    }
    return;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("cannot make " + Utf8(folder) +
                             " for the stand-in children: " + ErrorText(error));
  RefuseLink(folder);
  if (!CarriesTheMark(folder))
    throw std::runtime_error(
        Utf8(folder) +
        " is there and is not the tests' own: the run moved any there aside when it began, so "
        "something else made this one while the tests ran. They leave it as it is.");
}

bool RemoveOwnChildFolder(const std::wstring& folder) {
  if (!CarriesTheMark(folder))
    return false;
  const std::wstring mark = MarkIn(folder);
  DWORD error = ERROR_SUCCESS;
  if (!Retried(
          [&] {
            if (RemoveContents(folder, {mark}))
              return true;
            SetLastError(ERROR_SHARING_VIOLATION);  // a program of the tests still runs there
            return false;
          },
          error))
    return false;
  DeleteFileW(mark.c_str());
  if (RemoveDirectoryW(folder.c_str()))
    return true;
  WriteMark(folder);  // still the tests' own
  return false;
}

void MakeTestsFolderAfresh() {
  RefuseLink(kTestsFolder);
  if (Exists(kTestsFolder)) {
    if (!CarriesTheMark(kTestsFolder))
      throw std::runtime_error(
          "C:\\kestrow-tests is there and was not made by the tests, which would fill it and "
          "remove it: move it away, then run them again.");
    RemoveContents(kTestsFolder, {kInstallRecord});
  } else if (!CreateDirectoryW(kTestsFolder, nullptr)) {
    throw std::runtime_error("cannot make C:\\kestrow-tests: " + ErrorText(GetLastError()));
  }
  if (!WriteMark(kTestsFolder))
    throw std::runtime_error("cannot mark C:\\kestrow-tests: " + ErrorText(GetLastError()));
}

std::optional<KeptFolder::Identity> KeptFolder::IdentityOf(const std::wstring& folder) {
  const forms::UniqueHandle opened(CreateFileW(
      folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!opened || !GetFileInformationByHandle(opened.get(), &information))
    return std::nullopt;
  return Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                  information.nFileIndexLow};
}

KeptFolder KeptFolder::Keep(const std::wstring& folder, const std::wstring& kept) {
  RefuseLink(folder);
  RefuseLink(kept);
  KeptFolder keeping;
  if (Exists(folder) && !CarriesTheMark(folder)) {
    // Somebody's, perhaps a kiosk's real program: kept aside, whole, until the end.
    if (Exists(kept))
      throw std::runtime_error(
          Utf8(folder) + " is there and so is " + Utf8(kept) +
          ", which an earlier run of the tests that was cut short kept aside: put the right one "
          "back as " +
          Utf8(folder) + " and remove the other, then run the tests again.");
    keeping.identity_ = IdentityOf(folder);
    DWORD error = ERROR_SUCCESS;
    if (!Retried([&] { return MoveFileExW(folder.c_str(), kept.c_str(), 0) != FALSE; }, error))
      throw std::runtime_error(
          Utf8(folder) +
          " is there and cannot be moved aside for the tests' own stand-ins: " + ErrorText(error) +
          ". Is its program running? End it, or move " + Utf8(folder) + " away.");
  } else {
    if (Exists(folder))
      RemoveOwnChildFolder(folder);  // from a run that was cut short
    if (!Exists(kept))
      return keeping;
    // Kept aside by an earlier run that was cut short before it could put it back.
    keeping.identity_ = IdentityOf(kept);
  }
  keeping.folder_ = folder;
  keeping.kept_ = kept;
  return keeping;
}

std::optional<std::string> KeptFolder::PutBack() {
  if (!Holds())
    return std::nullopt;
  const std::string folder = Utf8(folder_), kept = Utf8(kept_);
  const std::string whose = ", which holds the " + folder + " that was there before the tests";
  if (IsLink(kept_) || IsLink(folder_))
    return RefusedLink(IsLink(kept_) ? kept_ : folder_);
  if (!Exists(kept_)) {
    if (Exists(folder_) && IdentityOf(folder_) == identity_)
      return std::nullopt;  // put back already
    return kept + whose +
           ", is gone: something removed or moved it while the tests ran. Look for "
           "it, and put it back as " +
           folder + ".";
  }
  if (Exists(folder_))
    return kept + " is still there" + whose + ", and so is a " + folder +
           " that the tests did not make: put the right one back as " + folder + " by hand.";
  DWORD error = ERROR_SUCCESS;
  if (!Retried([&] { return MoveFileExW(kept_.c_str(), folder_.c_str(), 0) != FALSE; }, error))
    return kept + " is still there (" + ErrorText(error) + ")" + whose +
           ", which could not be put back. Put it back as " + folder + " by hand.";
  if (IdentityOf(folder_) != identity_)
    return folder + ", put back from " + kept +
           ", is not the folder the tests kept aside: something replaced it while they ran. Look "
           "at what it holds.";
  kept_.clear();
  return std::nullopt;
}

MachineRun::MachineRun(std::string_view who) {
  if (const auto why = MayNotChangeThisMachine())
    throw std::runtime_error(*why);
  if (!PerMonitorDpiAware())
    throw std::runtime_error(
        ProgramName() +
        " compares the screen's mode and puts it back, and is not per-monitor DPI aware, so it "
        "would read the screen scaled: build it with tests/support/per_monitor_aware.rc.");
  const std::wstring joining = EnvironmentVariable(kRunVariable);
  bool abandoned = false;
  if (!joining.empty())
    JoinRun(joining);
  else
    abandoned = TakeLock(who);
  try {
    if (!joined_) {
      // A run cut short (a kill, a crash) leaves its folders, and perhaps the screen at a size of
      // a case's: what it changed temporarily goes back to what the machine holds for good, and
      // its installs are undone below. Its lock is seen abandoned only where another run waited
      // for it; otherwise the lock went with its last handle.
      if (abandoned || CarriesTheMark(kTestsFolder) || CarriesTheMark(kChildFolder) ||
          Exists(kKeptChildFolder)) {
        std::fprintf(stderr,
                     "The run of the tests before this one ended without giving the machine "
                     "back: the screen goes back into the registry's mode.\n");
        std::fflush(stderr);
        ScreenMode::PutRegistryModeInForce();
      }
      screen_ = ScreenMode::Current();
    }
    MakeTestsFolderAfresh();
    if (!joined_) {
      // What the run before this one installed and could not uninstall, if it was cut short.
      if (const auto problems = UndoRecordedInstalls())
        throw std::runtime_error(*problems);
      DeleteFileW(kInstallRecord);
      // Last, since nothing after it may throw: Release puts it back.
      keptChildFolder_ = KeptFolder::Keep(kChildFolder, kKeptChildFolder);
    }
  } catch (...) {
    FreeLock();
    throw;
  }
  if (!joined_) {
    releasedEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    owner = this;
    SetConsoleCtrlHandler(&MachineRun::OnConsoleControl, TRUE);
  }
}

bool MachineRun::TakeLock(std::string_view who) {
  id_ = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  forms::UniqueHandle lock(CreateMutexW(nullptr, FALSE, kLockName));
  if (!lock)
    throw std::runtime_error("cannot make the lock that one run of the tests holds at a time: " +
                             ErrorText(GetLastError()));
  lockFreed_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const forms::UniqueHandle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!lockFreed_ || !taken)
    throw std::runtime_error("cannot make the events of the lock: " + ErrorText(GetLastError()));
  DWORD waited = WAIT_FAILED, error = ERROR_SUCCESS;
  const std::string holderBefore = Holder();
  lockHolder_ = std::thread([&, lock = std::move(lock), freed = lockFreed_.get(),
                             signalTaken = taken.get()] {
    DWORD result = WaitForSingleObject(lock.get(), 0);
    if (result == WAIT_TIMEOUT) {
      std::fprintf(stderr,
                   "Another run of the tests holds this machine: %s. Waiting up to %d minutes for "
                   "it to give it back.\n",
                   holderBefore.c_str(), static_cast<int>(kLockWait.count()));
      std::fflush(stderr);
      result = WaitForSingleObject(
          lock.get(),
          static_cast<DWORD>(
              std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait).count()));
    }
    waited = result;
    error = GetLastError();
    SetEvent(signalTaken);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED)
      return;
    WaitForSingleObject(freed, INFINITE);
    ReleaseMutex(lock.get());
  });
  WaitForSingleObject(taken.get(), INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    lockHolder_.join();
    if (waited == WAIT_TIMEOUT)
      throw std::runtime_error("Another run of the tests has held this machine for " +
                               std::to_string(kLockWait.count()) + " minutes: " + Holder() +
                               ". Let it end, or end it, and run these again.");
    throw std::runtime_error("cannot take the lock of the tests' runs: " + ErrorText(error));
  }
  holder_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHolderBytes,
                                   kHolderName));
  if (const forms::UniqueMappedView view(
          holder_ ? MapViewOfFile(holder_.get(), FILE_MAP_WRITE, 0, 0, kHolderBytes) : nullptr);
      view) {
    const std::wstring text = HolderText(id_, who).substr(0, kHolderBytes / sizeof(wchar_t) - 1);
    std::copy(text.begin(), text.end(), static_cast<wchar_t*>(view.get()));
    static_cast<wchar_t*>(view.get())[text.size()] = L'\0';
  }
  return waited == WAIT_ABANDONED;
}

void MachineRun::FreeLock() {
  holder_.reset();
  if (lockFreed_)
    SetEvent(lockFreed_.get());
  if (lockHolder_.joinable())
    lockHolder_.join();
}

void MachineRun::JoinRun(const std::wstring& id) {
  const std::string named = "KESTROW_TESTS_RUN names run " + Utf8(id);
  const forms::UniqueHandle lock(OpenMutexW(SYNCHRONIZE, FALSE, kLockName));
  if (!lock)
    throw std::runtime_error(named + ", but no run of the tests holds this machine");
  const DWORD waited = WaitForSingleObject(lock.get(), 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    ReleaseMutex(lock.get());
    throw std::runtime_error(named + ", which has ended: no run of the tests holds this machine");
  }
  const std::string holder = Holder();
  if (holder.rfind("run " + Utf8(id) + ":", 0) != 0)
    throw std::runtime_error(named + ", and another holds this machine: " + holder);
  id_ = id;
  joined_ = true;
}

std::optional<std::string> MachineRun::PutTheScreenBack(std::string& problem) const {
  if (joined_ || screen_.IsInForce())
    return std::nullopt;
  std::string found = ScreenMode::Current().Text();
  if (!screen_.PutInForce())
    problem = "the screen could not be put back into the mode it had when the run began, " +
              screen_.Text() + "; it is in " + ScreenMode::Current().Text();
  return found;
}

void MachineRun::OnInterrupt(std::function<void()> stop) {
  stop_ = std::move(stop);
}

bool MachineRun::Interrupted() {
  return interrupted;
}

BOOL WINAPI MachineRun::OnConsoleControl(DWORD event) {
  MachineRun* const run = owner;
  if (run == nullptr)
    return FALSE;
  interrupted = true;
  if (run->stop_) {
    run->stop_();
    // Once this returns, a closing console ends the process: the run's own thread gives the
    // machine back first, if it can in the time Windows leaves.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
      WaitForSingleObject(run->releasedEvent_.get(), kClosingMilliseconds);
    return TRUE;
  }
  EndProgramsStartedHere();
  if (const auto problems = run->Release()) {
    std::fprintf(stderr, "The tests did not give the machine back whole: %s\n", problems->c_str());
    std::fflush(stderr);
  }
  std::fprintf(stderr, "The run was interrupted; it gave the machine back.\n");
  std::fflush(stderr);
  ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

std::optional<std::string> MachineRun::Release() {
  const std::lock_guard<std::mutex> releasing(releasing_);
  if (released_)
    return std::nullopt;
  released_ = true;
  std::string problems;
  const auto note = [&](const std::string& problem) {
    problems += (problems.empty() ? "" : " ") + problem;
  };
  // A launcher built in this process made C:\KDX its current directory, which keeps it.
  SetCurrentDirectoryW(L"C:\\");
  if (!joined_) {
    if (const auto left = UndoRecordedInstalls())
      note(*left);
  }
  for (const wchar_t* folder : {kChildFolder, kTestsFolder}) {
    if (IsLink(folder))
      note(RefusedLink(folder));
  }
  if (CarriesTheMark(kChildFolder) && !RemoveOwnChildFolder())
    note("The tests' own C:\\KDX could not be removed: does a program of theirs still run there?");
  // A program that joined a run leaves the run's record of its installs, which the run undoes.
  if (CarriesTheMark(kTestsFolder) &&
      !(joined_ ? RemoveContents(kTestsFolder, {MarkIn(kTestsFolder), kInstallRecord})
                : RemoveTree(kTestsFolder)))
    note("C:\\kestrow-tests could not be removed.");
  if (!joined_) {
    if (const auto problem = keptChildFolder_.PutBack())
      note(*problem);
    std::string screenProblem;
    PutTheScreenBack(screenProblem);
    if (!screenProblem.empty())
      note(screenProblem + ".");
    owner = nullptr;
    FreeLock();
    if (releasedEvent_)
      SetEvent(releasedEvent_.get());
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
  if (!joined_)
    SetConsoleCtrlHandler(&MachineRun::OnConsoleControl, FALSE);
}

}  // namespace tests
