#pragma once

// What the tests change on the machine they run on, and how a run of them gives it back. Under
// Wine the machine is a prefix of the scripts' own; on Windows it is a developer's or a CI
// runner's, which the tests change only when told they may
// (KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1):
//   C:\KDX, which the tests fill with stand-in children: a C:\KDX that is there when a run begins
//   is moved aside, whole, to C:\KDX.kept-by-kestrow-tests and put back when it ends; the tests
//   write only into a C:\KDX that they made themselves, and mark;
//   C:\kestrow-tests, their own folder for what they write, made and marked by each program and
//   removed by it, never unless it carries their mark;
//   the screen's mode, put back at the end of each program in the mode the bed opened with.
// One run changes the machine at a time: it holds a lock for the whole machine from its start to
// its end. A run is one test program, or the stage's runner with all the programs it starts,
// which join its run.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/handles.h"

namespace tests {

inline constexpr wchar_t kChildFolder[] = L"C:\\KDX";
inline constexpr wchar_t kChildPath[] = L"C:\\KDX\\KDX.exe";
inline constexpr wchar_t kKeptChildFolder[] = L"C:\\KDX.kept-by-kestrow-tests";
inline constexpr wchar_t kTestsFolder[] = L"C:\\kestrow-tests";
// In C:\KDX or C:\kestrow-tests: the tests made it, and may write into it and remove it.
inline constexpr wchar_t kMarkName[] = L"made-by-kestrow-tests.txt";
inline constexpr wchar_t kMayChangeMachineVariable[] = L"KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE";
// The run that a program started by the stage's runner joins.
inline constexpr wchar_t kRunVariable[] = L"KESTROW_TESTS_RUN";

// Why these tests may not change this machine, or nothing if they may: under Wine always; on
// Windows when the developer has said so.
std::optional<std::string> MayNotChangeThisMachine();

// A folder of the tests' own, C:\kestrow-tests\<name>.
std::wstring TestsFolder(const std::wstring& name);

// What a folder holds whose names match `pattern` (such as L"*.txt"), without "." and "..";
// nothing if it is not there. A link is a junction or a symbolic link, to a folder or a file.
struct FolderEntry {
  std::wstring name;
  bool isFolder = false;
  bool isLink = false;
};
std::vector<FolderEntry> FolderEntries(const std::wstring& folder, const wchar_t* pattern = L"*");
// Removes a folder and all it holds; says whether it is gone. It never follows a link: a link,
// the folder itself or one inside it, is removed itself, and what it points to stays.
bool RemoveTree(const std::wstring& folder);

// Whether C:\KDX or C:\kestrow-tests is the tests' own: it carries their mark.
bool CarriesTheMark(const wchar_t* folder);
// Makes C:\KDX the tests' own: creates it and marks it, or finds it marked already. Throws
// otherwise: a C:\KDX of somebody's is never written into.
void MakeChildFolder();
// Removes the tests' own C:\KDX, waiting a little for a program that still runs there; its mark
// goes last, so a C:\KDX that cannot be emptied is still known to be theirs. Says whether it is
// gone.
bool RemoveOwnChildFolder();

// Makes C:\kestrow-tests afresh for a program, marked: one that an earlier program left behind
// goes. Throws where one is there without the mark, which is never removed.
void MakeTestsFolderAfresh();

// One run's hold on the machine, from its making to Release. Throws, saying why, where the tests
// may not change the machine or another run holds it for too long.
class MachineRun {
 public:
  // Takes the machine for a run, described by `who` to a run that waits for it; or, where
  // KESTROW_TESTS_RUN names the run that holds it now, joins that one.
  explicit MachineRun(std::string_view who);
  // Gives back what Release did not, saying on the standard error what it could not.
  ~MachineRun();
  MachineRun(const MachineRun&) = delete;
  MachineRun& operator=(const MachineRun&) = delete;

  // For KESTROW_TESTS_RUN, in the environment of the programs that join this run.
  const std::wstring& Id() const { return id_; }
  bool Joined() const { return joined_; }

  // Gives the machine back: the tests' folders go, and the C:\KDX that was kept aside is put back.
  // What it could not give back, or nothing.
  std::optional<std::string> Release();

 private:
  void TakeLock(std::string_view who);
  void JoinRun(const std::wstring& id);
  void KeepChildFolderAside();

  std::wstring id_;
  bool joined_ = false;
  bool released_ = false;
  bool keptChildFolder_ = false;
  forms::UniqueHandle lock_;
  forms::UniqueHandle holder_;  // what another run is told of this one
};

}  // namespace tests
