#pragma once

// What the tests change on the machine they run on, and put back. Under Wine the machine is a
// prefix of the scripts' own; on Windows it is a developer's or a CI runner's, which the tests
// change only when told they may (KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1):
//   C:\KDX, which the tests fill with stand-in children: one that was there is moved aside to
//   C:\KDX.kept-by-kestrow-tests and put back afterwards, or the tests refuse and name it;
//   C:\kestrow-tests, the tests' own folder for what they write, made and removed;
//   the screen's mode, changed temporarily and put back as it was found;
//   the error mode, so that a program that crashes ends at once, with no report's dialog.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "screen.h"
#include "tests/test_machine.h"

namespace e2e {

inline constexpr wchar_t kChildFolder[] = L"C:\\KDX";
inline constexpr wchar_t kChildPath[] = L"C:\\KDX\\KDX.exe";
inline constexpr wchar_t kKeptChildFolder[] = L"C:\\KDX.kept-by-kestrow-tests";
// In a C:\KDX that the tests made: how they know it is theirs, to remove.
inline constexpr wchar_t kMadeByTestsMark[] = L"C:\\KDX\\made-by-kestrow-tests.txt";
inline constexpr wchar_t kTestsFolder[] = L"C:\\kestrow-tests";
using tests::EnvironmentVariable;
using tests::MayNotChangeThisMachine;
using tests::WineMajorVersion;

// A folder of the tests' own, C:\kestrow-tests\<name>.
std::wstring TestsFolder(const std::wstring& name);

// Makes C:\KDX, as the tests' own.
void MakeChildFolder();

// What a folder holds whose names match `pattern` (such as L"*.txt"), without "." and "..";
// nothing if it is not there.
struct FolderEntry {
  std::wstring name;
  bool isFolder = false;
};
std::vector<FolderEntry> FolderEntries(const std::wstring& folder, const wchar_t* pattern = L"*");
// Removes a folder and all it holds; says whether it is gone.
bool RemoveTree(const std::wstring& folder);

// For as long as it lives, the machine is the tests': made so when it is made, and given back
// when it goes. Throws, saying why, when it may not or cannot.
class MachineGuard {
 public:
  MachineGuard();
  ~MachineGuard();
  MachineGuard(const MachineGuard&) = delete;
  MachineGuard& operator=(const MachineGuard&) = delete;

 private:
  ScreenMode found_;
  bool keptChildFolder_ = false;
};

// The system DPI for the programs started while it stands, where it can be set without a new
// sign-in (under Wine, which reads it when a program starts); and why a case that needs `dpi`
// cannot have it here (on Windows, where it is fixed until the user signs in again).
class ScopedSystemDpi {
 public:
  explicit ScopedSystemDpi(UINT dpi);
  ~ScopedSystemDpi();
  ScopedSystemDpi(const ScopedSystemDpi&) = delete;
  ScopedSystemDpi& operator=(const ScopedSystemDpi&) = delete;

  static std::optional<std::string> Unavailable(UINT dpi);

 private:
  std::optional<DWORD> before_;
  bool set_ = false;
};

}  // namespace e2e
