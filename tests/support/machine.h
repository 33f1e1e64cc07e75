#pragma once

// What the tests change on the machine they run on, and how a run of them gives it back. Under
// Wine the machine is the prefix of a test bed's lane that tools/test opened, and no other; on
// Windows it is a developer's or a CI runner's, which the tests change only when told they may
// (KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1):
//   C:\KDX, which the tests fill with stand-in children: a C:\KDX that is there when a run begins
//   is moved aside, whole, to C:\KDX.kept-by-kestrow-tests and put back when it ends; the tests
//   write only into a C:\KDX that they made themselves, and mark;
//   C:\kestrow-tests, their own folder for what they write, made and marked by each program and
//   removed by it, never unless it carries their mark;
//   neither of them, nor the kept folder, is ever a junction or a symbolic link that the tests go
//   through: a run refuses one, naming it;
//   the screen's mode, put back into the mode it had when the run began;
//   the packages the install cases install, which the run uninstalls if a case could not.
// One run changes the machine at a time: it holds a lock for the whole machine from its start to
// its end. A run is one test program, or the stage's runner with all the programs it starts,
// which join its run.

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "forms/handles.h"
#include "screen_mode.h"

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
// In the prefix of a lane, which only tools/test's opening of the lane writes: "bed=NAME".
inline constexpr wchar_t kLaneProof[] = L"C:\\kestrow-lane.txt";

// Why these tests may not change this machine, or nothing if they may: under Wine, only in the
// prefix of the lane of the bed they run in; on Windows, when the developer has said so.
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
// Whether the path is a junction or a symbolic link itself.
bool IsLink(const std::wstring& path);
// Removes a folder and all it holds; says whether it is gone. It never follows a link: a link,
// the folder itself or one inside it, is removed itself, and what it points to stays.
bool RemoveTree(const std::wstring& folder);

// Whether a folder is the tests' own: it carries their mark, and is no link (whose mark would be
// its target's).
bool CarriesTheMark(const std::wstring& folder);
// Makes the child's folder (C:\KDX) the tests' own: creates it and marks it, or finds it marked
// already. Throws otherwise: a C:\KDX of somebody's, or a link, is never written into.
void MakeChildFolder(const std::wstring& folder = kChildFolder);
// Removes the tests' own child's folder, waiting a little for a program that still runs there;
// its mark goes last, so a folder that cannot be emptied is still known to be theirs. Says
// whether it is gone; a link is never emptied.
bool RemoveOwnChildFolder(const std::wstring& folder = kChildFolder);

// Makes C:\kestrow-tests afresh for a program, marked: what an earlier program left there goes,
// but the run's record of its installs. Throws where one is there without the mark, or is a link:
// it is never removed.
void MakeTestsFolderAfresh();

// Somebody's folder (C:\KDX), kept aside whole under another name (C:\KDX.kept-by-kestrow-tests)
// for the time of a run, and put back at its end as the same folder.
class KeptFolder {
 public:
  // Nothing kept: there was nothing to keep.
  KeptFolder() = default;
  // Keeps `folder` aside at `kept` where it is there and not the tests' own, or takes over the
  // kept folder that a run cut short left there; removes the tests' own `folder` that such a run
  // left. Throws, naming the folder, where it cannot: a link, a folder whose program runs, or
  // both there at once.
  static KeptFolder Keep(const std::wstring& folder, const std::wstring& kept);

  bool Holds() const { return !kept_.empty(); }
  // Puts it back where it was, and checks that the folder there now is the one kept aside; what
  // went wrong, naming the folders, or nothing.
  std::optional<std::string> PutBack();

 private:
  // A folder's identity on its volume, which a move within the volume keeps.
  struct Identity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const Identity&) const = default;
  };
  static std::optional<Identity> IdentityOf(const std::wstring& folder);

  std::wstring folder_, kept_;
  std::optional<Identity> identity_;
};

// One run's hold on the machine, from its making to Release. Throws, saying why, where the tests
// may not change the machine or another run holds it for too long.
class MachineRun {
 public:
  // Takes the machine for a run, described by `who` to a run that waits for it; or, where
  // KESTROW_TESTS_RUN names the run that holds it now, joins that one. A run that takes it keeps
  // the screen's mode in force now, to put back; where the run before it ended without giving the
  // machine back (its lock abandoned, its folders still there), it first puts back the registry's
  // mode and undoes that run's installs.
  explicit MachineRun(std::string_view who);
  // Gives back what Release did not, saying on the standard error what it could not.
  ~MachineRun();
  MachineRun(const MachineRun&) = delete;
  MachineRun& operator=(const MachineRun&) = delete;

  // For KESTROW_TESTS_RUN, in the environment of the programs that join this run.
  const std::wstring& Id() const { return id_; }
  bool Joined() const { return joined_; }
  // The screen's mode when this run took the machine.
  const ScreenMode& Screen() const { return screen_; }

  // Puts the screen back into the run's mode if it is in another; says which mode it found
  // there, if it did, and what it could not do, in `problem`.
  std::optional<std::string> PutTheScreenBack(std::string& problem) const;

  // Ctrl+C, Ctrl+Break, or the console's closing, in a run that took the machine: where `stop` is
  // given (a runner: it ends what it runs), it is called and the run goes on to its end, which
  // asks Interrupted(); otherwise the programs this process started are ended, the machine is
  // given back as Release gives it, and the process ends with STATUS_CONTROL_C_EXIT.
  void OnInterrupt(std::function<void()> stop);
  static bool Interrupted();

  // Gives the machine back: what the run installed and did not uninstall is uninstalled, the
  // tests' folders go, the C:\KDX that was kept aside is put back, and the screen goes back into
  // the run's mode. What it could not give back, or nothing. Any thread may call it, once.
  std::optional<std::string> Release();

 private:
  // Says whether the run that held it before ended without giving it back.
  bool TakeLock(std::string_view who);
  void JoinRun(const std::wstring& id);
  void FreeLock();
  static BOOL WINAPI OnConsoleControl(DWORD event);

  std::wstring id_;
  bool joined_ = false;
  ScreenMode screen_ = ScreenMode::OfSize({0, 0});
  KeptFolder keptChildFolder_;
  // The lock is held by a thread of its own, so that whichever thread ends the run can give it
  // back: a mutex is given back only by the thread that holds it.
  std::thread lockHolder_;
  forms::UniqueHandle lockFreed_;
  forms::UniqueHandle holder_;  // what another run is told of this one
  std::function<void()> stop_;
  std::mutex releasing_;
  bool released_ = false;
  forms::UniqueHandle releasedEvent_;
};

}  // namespace tests
