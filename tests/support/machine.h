#pragma once

// What the tests change on the machine they run on, and how a run of them gives it back. Under
// Wine the machine is the prefix of a test bed's lane that tools/test opened, and no other; on
// Windows it is a developer's or a CI runner's, which the tests change only when told they may
// (KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1):
//   C:\KDX and C:\kestrow-tests, the tests' own folders (own_folders.h);
//   a C:\KDX that is there when a run begins, kept aside and put back at its end (kept_folder.h);
//   the screen's mode, put back into the mode it had when the run began;
//   the packages the install cases install, which the run uninstalls if a case could not.
// One run changes the machine at a time (machine_lock.h). A run is one test program, or the
// runner with all the programs it starts, which join its run. MachineRun is all of it
// that a program uses.

#include <windows.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "forms/handles.h"
#include "kept_folder.h"
#include "machine_lock.h"
#include "screen_mode.h"

namespace tests {

inline constexpr wchar_t kMayChangeMachineVariable[] = L"KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE";
// In the prefix of a lane, which only tools/test's opening of the lane writes: "bed=NAME".
inline constexpr wchar_t kLaneProof[] = L"C:\\kestrow-lane.txt";

// Why these tests may not change this machine, or nothing if they may: under Wine, only in the
// prefix of the lane of the bed they run in; on Windows, when the developer has said so.
std::optional<std::string> MayNotChangeThisMachine();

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
  const std::wstring& Id() const { return lock_.RunId(); }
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
  static BOOL WINAPI OnConsoleControl(DWORD event);

  bool joined_ = false;
  ScreenMode screen_ = ScreenMode::OfSize({0, 0});
  KeptFolder keptChildFolder_;
  MachineLock lock_;
  std::function<void()> stop_;
  std::mutex releasing_;
  bool released_ = false;
  forms::UniqueHandle releasedEvent_;
};

}  // namespace tests
