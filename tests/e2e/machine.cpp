#include "machine.h"

#include <stdexcept>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "forms/system_functions.h"

namespace e2e {

namespace {

bool Exists(const wchar_t* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

std::string ErrorText(DWORD code) {
  return forms::WideToUtf8(forms::SystemErrorText(code)) + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::wstring TestsFolder(const std::wstring& name) {
  return std::wstring(kTestsFolder) + L"\\" + name;
}

void MakeChildFolder() {
  CreateDirectoryW(kChildFolder, nullptr);
  if (!Exists(kMadeByTestsMark)) {
    const forms::UniqueHandle mark(CreateFileW(kMadeByTestsMark, GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!mark)
      throw std::runtime_error("cannot make C:\\KDX for the stand-in children: " +
                               ErrorText(GetLastError()));
  }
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
      entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

namespace {

// Removes all that a folder holds but the file `kept` (a path in it, or none); says whether all
// of it went.
bool RemoveContents(const std::wstring& folder, const wchar_t* kept = nullptr) {
  bool removed = true;
  for (const FolderEntry& entry : FolderEntries(folder)) {
    const std::wstring path = folder + L"\\" + entry.name;
    if (kept != nullptr && path == kept)
      continue;
    removed = (entry.isFolder ? RemoveTree(path) : DeleteFileW(path.c_str()) != FALSE) && removed;
  }
  return removed;
}

// Removes the tests' own C:\KDX. Its mark goes last: a C:\KDX that cannot be emptied, where a
// program still runs, is still known to be theirs.
void RemoveOwnChildFolder() {
  if (RemoveContents(kChildFolder, kMadeByTestsMark)) {
    DeleteFileW(kMadeByTestsMark);
    if (!RemoveDirectoryW(kChildFolder))
      MakeChildFolder();  // marked again: still the tests' own
  }
}

}  // namespace

bool RemoveTree(const std::wstring& folder) {
  RemoveContents(folder);
  return RemoveDirectoryW(folder.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

MachineGuard::MachineGuard() : found_(ScreenMode::Current()) {
  if (const auto why = MayNotChangeThisMachine())
    throw std::runtime_error(*why);
  // A program that crashes ends at once with its exception's code, and so does every program
  // started from here that does not ask for the default error mode: Windows Error Reporting would
  // otherwise hold it, with a dialog, past the tests' waits.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  RecordInitialScreenMode(found_);

  RemoveTree(kTestsFolder);
  if (!CreateDirectoryW(kTestsFolder, nullptr))
    throw std::runtime_error("cannot make C:\\kestrow-tests: " + ErrorText(GetLastError()));
  // Last, since nothing after it may throw: the destructor puts it back.
  if (Exists(kChildFolder) && !Exists(kMadeByTestsMark)) {
    // Somebody's C:\KDX, perhaps a kiosk's real program: kept aside, whole, until the end.
    if (Exists(kKeptChildFolder))
      throw std::runtime_error(
          "C:\\KDX is there and so is C:\\KDX.kept-by-kestrow-tests, which an earlier run of the "
          "tests that was cut short kept aside: put the right one back as C:\\KDX and remove the "
          "other, then run the tests again.");
    if (!MoveFileExW(kChildFolder, kKeptChildFolder, 0))
      throw std::runtime_error(
          "C:\\KDX is there and cannot be moved aside for the tests' own stand-ins: " +
          ErrorText(GetLastError()) + ". Is its program running? End it, or move C:\\KDX away.");
  } else if (Exists(kChildFolder)) {
    RemoveOwnChildFolder();  // from a run that was cut short
  }
  // Kept aside now, or by an earlier run that was cut short before it could put it back.
  keptChildFolder_ = Exists(kKeptChildFolder);
}

MachineGuard::~MachineGuard() {
  found_.Restore();
  // A launcher built in this process made C:\KDX its current directory, which keeps it.
  SetCurrentDirectoryW(L"C:\\");
  if (Exists(kMadeByTestsMark))
    RemoveOwnChildFolder();
  RemoveTree(kTestsFolder);
  if (keptChildFolder_ && !Exists(kChildFolder))
    MoveFileExW(kKeptChildFolder, kChildFolder, 0);
}

namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

UINT SystemDpi() {
  using GetDpiForSystemFunction = UINT(WINAPI*)();
  const auto getDpiForSystem =
      forms::OptionalSystemFunction<GetDpiForSystemFunction>(L"user32.dll", "GetDpiForSystem");
  if (getDpiForSystem != nullptr)
    return getDpiForSystem();
  const forms::ScreenDeviceContext screen;
  return static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSX));
}

}  // namespace

std::optional<std::string> ScopedSystemDpi::Unavailable(UINT dpi) {
  if (WineMajorVersion() != 0)
    return std::nullopt;
  const UINT session = SystemDpi();
  if (session == dpi)
    return std::nullopt;
  return "this session's system DPI is " + std::to_string(session) + ", and this case needs " +
         std::to_string(dpi) +
         ": Windows sets it when the user signs in, so sign in with the display's scale at " +
         std::to_string(dpi * 100 / USER_DEFAULT_SCREEN_DPI) + " % to run it";
}

ScopedSystemDpi::ScopedSystemDpi(UINT dpi) {
  // On Windows the DPI is the session's, and a case that needs another one has been skipped.
  if (WineMajorVersion() == 0)
    return;
  DWORD value = 0, bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, RRF_RT_REG_DWORD, nullptr, &value,
                   &bytes) == ERROR_SUCCESS)
    before_ = value;
  value = dpi;
  set_ = RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, REG_DWORD, &value,
                         sizeof value) == ERROR_SUCCESS;
}

ScopedSystemDpi::~ScopedSystemDpi() {
  if (!set_)
    return;
  if (before_) {
    DWORD value = *before_;
    RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, REG_DWORD, &value, sizeof value);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, kLogPixels);
  }
}

}  // namespace e2e
