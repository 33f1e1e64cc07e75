#include "machine.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "beds.h"
#include "files.h"
#include "forms/exceptions.h"
#include "installs.h"
#include "own_folders.h"
#include "platform.h"

namespace tests {

namespace {

// How long Windows lets a console program's handler run once its console closes, less a margin.
constexpr DWORD kClosingMilliseconds = 4000;

// The run that took the machine in this process, for the console's handler.
std::atomic<MachineRun*> owner{nullptr};
std::atomic<bool> interrupted{false};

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

// Says on the standard error what a run could not give back, if anything.
void SayWhatWasNotGivenBack(const std::optional<std::string>& problems) {
  if (!problems)
    return;
  std::fprintf(stderr, "The tests did not give the machine back whole: %s\n", problems->c_str());
  std::fflush(stderr);
}

}  // namespace

std::optional<std::string> MayNotChangeThisMachine() {
  if (UnderWine()) {
    const std::string lane = LaneOfThisPrefix();
    if (lane.empty())
      return "Under Wine these tests change only the prefix of a test bed's lane that tools/test "
             "opened, and this prefix is none (it has no " +
             forms::WideToUtf8(kLaneProof) +
             "): run them with tools/test, one case with tools/test -R NAME.";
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
         forms::WideToUtf8(kMayChangeMachineVariable) +
         "=1 (docs/development.md, \"On Windows\"). Run them on a machine that is not a kiosk.";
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
  if (!joining.empty()) {
    lock_.Join(joining);
    joined_ = true;
  } else {
    abandoned = lock_.Take(who);
  }
  // What this run made before it refused, which the refusal takes away: a C:\kestrow-tests left
  // marked would tell the next run that this one was cut short. One whose record still names
  // something installed stays, for the next run to undo.
  bool madeTestsFolder = false, installsLeft = false;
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
        // The mode it is in now may be a case's: taken for the machine's own, it would be what
        // this run gives back.
        if (const auto problem = ScreenMode::PutRegistryModeInForce())
          throw std::runtime_error(
              "The run of the tests before this one ended without giving the machine back, and "
              "the screen could not be put back into the mode the registry holds: " +
              *problem +
              ". The tests take no other mode for the machine's own: put the screen back into "
              "its own mode, then run them again.");
      }
      screen_ = ScreenMode::Current();
    }
    MakeTestsFolderAfresh();
    madeTestsFolder = !joined_;
    if (!joined_) {
      // What the run before this one installed and could not uninstall, if it was cut short.
      if (const auto problems = UndoRecordedInstalls()) {
        installsLeft = true;
        throw std::runtime_error(*problems);
      }
      DeleteFileW(kInstallRecord);
      // Last, since nothing after it may throw: Release puts it back.
      keptChildFolder_ = KeptFolder::Keep(kChildFolder, kKeptChildFolder);
    }
  } catch (...) {
    if (madeTestsFolder && CarriesTheMark(kTestsFolder)) {
      if (installsLeft)
        RemoveContents(kTestsFolder, {MarkIn(kTestsFolder), kInstallRecord});
      else
        RemoveTree(kTestsFolder);
    }
    lock_.Free();
    throw;
  }
  if (!joined_) {
    releasedEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    owner = this;
    SetConsoleCtrlHandler(&MachineRun::OnConsoleControl, TRUE);
  }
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
  SayWhatWasNotGivenBack(run->Release());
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
  // While anything the record names is still installed, the record stays, in the tests' marked
  // folder: the next run takes it for one cut short, and undoes it.
  bool installsLeft = false;
  if (!joined_) {
    if (const auto left = UndoRecordedInstalls()) {
      installsLeft = true;
      note(*left + " Its record stays in " + forms::WideToUtf8(kInstallRecord) +
           ", for the next run to undo.");
    }
  }
  for (const wchar_t* folder : {kChildFolder, kTestsFolder}) {
    if (IsLink(folder))
      note(RefusedLink(folder));
  }
  if (CarriesTheMark(kChildFolder) && !RemoveOwnChildFolder())
    note("The tests' own C:\\KDX could not be removed: does a program of theirs still run there?");
  // A program that joined a run leaves the run's record of its installs, which the run undoes.
  if (CarriesTheMark(kTestsFolder) &&
      !(joined_ || installsLeft
            ? RemoveContents(kTestsFolder, {MarkIn(kTestsFolder), kInstallRecord})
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
    lock_.Free();
    if (releasedEvent_)
      SetEvent(releasedEvent_.get());
  }
  if (problems.empty())
    return std::nullopt;
  return problems;
}

MachineRun::~MachineRun() {
  SayWhatWasNotGivenBack(Release());
  if (!joined_)
    SetConsoleCtrlHandler(&MachineRun::OnConsoleControl, FALSE);
}

}  // namespace tests
