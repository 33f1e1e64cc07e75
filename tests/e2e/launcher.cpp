/*
 * Starts Kestrow.exe for a test, finds its window and fields, and ends it with all it started when
 * the Launcher goes. There are two ways to start: directly, suspended until it is in its job, or
 * through a Unix script for Wine's trace, where the launcher has to be found by name afterwards.
 * Both clear the old reports and note whether a program is at the child's path before anything
 * runs. Later steps build on that: ChangeScreenSize waits for a report only where a child was to
 * be expected, and the destructor uses the job and the reports to find what is left.
 */
#include "launcher.h"

#include <set>
#include <stdexcept>

#include "forms/exceptions.h"
#include "other_windows.h"
#include "processes.h"
#include "standins.h"
#include "tests/support/beside_tests.h"
#include "tests/support/files.h"
#include "tests/support/jobs.h"
#include "tests/support/own_folders.h"
#include "tests/support/platform.h"

namespace e2e {

namespace {

bool ProgramAtChildPath() {
  const DWORD attributes = GetFileAttributesW(kChildPath);
  // A folder of that name does not count as a program, nor does a path whose attributes cannot be
  // read.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

ExeUnderTest BuildUnderTest() {
  return tests::ThisBed().exe;
}

std::wstring ExeUnderTestPath() {
  return tests::BesideTests(BuildUnderTest() == ExeUnderTest::Shipped ? tests::kShippedExe
                                                                      : L"Kestrow.exe");
}

Launcher Launcher::UnderTest() {
  return Of(ExeUnderTestPath());
}

Launcher Launcher::Of(const std::wstring& exe) {
  Launcher launcher;
  // Cleared before the start, so that a report found later comes from after it. With a second
  // launcher beside the first, a case therefore waits for one report again, not for two.
  ClearReports();
  launcher.startedWithAChild_ = ProgramAtChildPath();
  launcher.Start(exe);
  return launcher;
}

Launcher Launcher::Traced(const wchar_t* channels) {
  Launcher launcher;
  ClearReports();
  launcher.startedWithAChild_ = ProgramAtChildPath();
  launcher.StartTraced(channels);
  return launcher;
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
  // Window measures the start-up time from here.
  started_ = Clock::now();
  process_.reset(started.hProcess);
  const forms::UniqueHandle thread(started.hThread);
  pid_ = started.dwProcessId;
  job_ = tests::JobForPrograms();
  if (job_ && !AssignProcessToJobObject(job_.get(), process_.get()))
    job_.reset();  // then the reports name what it started
  ResumeThread(thread.get());
}

std::optional<std::string> Launcher::WineTraceUnavailable() {
  if (tests::EnvironmentVariable(L"KESTROW_WINE_TRACED_START").empty())
    return std::string(
        "Wine traces a program to the Unix standard error it starts with, and only Wine's test "
        "runner, in a bed with a drive to the Unix side, starts a program with one "
        "(KESTROW_WINE_TRACED_START)");
  return std::nullopt;
}

void Launcher::StartTraced(const wchar_t* channels) {
  if (const auto why = WineTraceUnavailable())
    throw std::runtime_error(*why);
  // A copy of its own, in the tests' folder: its trace goes beside it.
  CreateDirectoryW(tests::TestsFolder(L"traced").c_str(), nullptr);
  traced_ = tests::TestsFolder(L"traced") + L"\\Kestrow.exe";
  if (!CopyFileW(ExeUnderTestPath().c_str(), traced_.c_str(), FALSE))
    throw std::runtime_error("cannot copy Kestrow.exe");
  // A trace left by an earlier run must not be read as this one's.
  DeleteFileW((traced_ + L".wine-trace.txt").c_str());
  // Wine runs the Unix script for CreateProcessW but hands back no Windows process: the launcher
  // that it starts is found by name, and put into a job of its own once it is found.
  const std::set<DWORD> before = ProcessesNamed(L"Kestrow.exe");
  started_ = Clock::now();
  const forms::UniqueHandle script =
      StartProgram(tests::EnvironmentVariable(L"KESTROW_WINE_TRACED_START") + L" " + channels +
                       L" \"" + traced_ + L"\"",
                   "cannot start Kestrow.exe with Wine's trace");
  WaitUntil(
      [&] {
        for (const DWORD pid : ProcessesNamed(L"Kestrow.exe")) {
          if (before.contains(pid))
            continue;
          // Waiting needs SYNCHRONIZE and the exit code the query right; putting the process in a
          // job needs both PROCESS_TERMINATE and PROCESS_SET_QUOTA.
          process_.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION |
                                         PROCESS_TERMINATE | PROCESS_SET_QUOTA,
                                     FALSE, pid));
          pid_ = pid;
          // Where the process could not be opened this is false, so WaitUntil goes on looking.
          return static_cast<bool>(process_);
        }
        return false;
      },
      StartUpDeadline());
  if (!process_)
    throw std::runtime_error("Kestrow.exe did not start with Wine's trace");
  // The launcher is already running here, and a child it started before this is not in the job.
  // The destructor reaches such a child through its report.
  job_ = tests::JobForPrograms();
  if (job_ && !AssignProcessToJobObject(job_.get(), process_.get()))
    job_.reset();
}

std::string Launcher::WineTrace() const {
  return tests::FileBytes(traced_ + L".wine-trace.txt");
}

Launcher::~Launcher() {
  if (!process_)
    return;  // moved from
  // Closed as a user would, the launcher ends its own child, reported or not.
  if (Running()) {
    // One look without waiting, and a posted message, so that a launcher that hangs cannot hold up
    // the destructor. Without a window nothing is posted, and the launcher is terminated if it has
    // not ended within the five seconds below.
    if (const HWND window = Window(0s))
      PostMessageW(window, WM_CLOSE, 0, 0);
    if (!ExitCode(Within(5s))) {
      TerminateProcess(process_.get(), 0);
      ExitCode(Within(5s));
    }
  }
  // Whatever it started that still runs, and their own children.
  if (job_) {
    TerminateJobObject(job_.get(), 0);
    // TerminateJobObject does not wait for the processes to be gone, so this does, before the next
    // case starts.
    WaitUntil([&] { return tests::ProgramsIn(job_.get()) == 0; }, Within(10s));
  }
  // Without a job this is the only way to the children. One that has already gone usually cannot
  // be opened and is passed over.
  for (const auto& report : Reports()) {
    const forms::UniqueHandle child(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, report.pid));
    if (child && TerminateProcess(child.get(), 0))
      ExitCodeAfter(child.get(), Within(5s));
  }
}

bool Launcher::Running() const {
  // A wait of zero only asks: the handle is signalled once the process has ended, so a timeout
  // means that it still runs.
  return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

HWND Launcher::Window(Clock::duration timeout) const {
  HWND window = nullptr;
  WaitUntil(
      [&] {
        const std::vector<HWND> found = TopLevelWindows(pid_, L"THalvane");
        // A window that exists but is not yet visible counts as none, so callers get one that is
        // shown, or null when the time runs out.
        window = found.empty() || !IsWindowVisible(found.front()) ? nullptr : found.front();
        return window != nullptr;
      },
      timeout);
  // Noted once for each launcher, at the first call that finds the window; a later call would
  // count the case's own work as start-up time.
  if (window != nullptr && !startUpNoted_) {
    NoteStartUp(Clock::now() - started_);
    startUpNoted_ = true;
  }
  return window;
}

std::vector<HWND> Launcher::Edits() const {
  return ChildWindows(Window(), L"Edit");
}

std::vector<std::wstring> Launcher::FieldTexts() const {
  std::vector<std::wstring> texts;
  for (HWND edit : Edits())
    texts.push_back(TextOf(edit));
  return texts;
}

void Launcher::CloseAsUser() const {
  // SC_CLOSE is what the title bar's close button sends, and default handling turns it into
  // WM_CLOSE. The destructor posts WM_CLOSE directly.
  PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::optional<DWORD> Launcher::ExitCode(Clock::duration timeout) const {
  return ExitCodeAfter(process_.get(), timeout);
}

::testing::AssertionResult ChangeScreenSize(const Launcher& launcher, ScreenSize size) {
  const std::string change = "the change to " + forms::WideToUtf8(Text(size));
  if (launcher.Window() == nullptr)
    return ::testing::AssertionFailure()
           << "the launcher's window did not show, so " << change
           << " was not made: Wine may lose a change made while a program starts up";
  // With no program at the child's path when the launcher started, no report will come, and
  // waiting for one would only use up the deadline.
  if (launcher.StartedWithAChild() &&
      !WaitUntil([] { return !ReportedPids().empty(); }, StartUpDeadline()))
    return ::testing::AssertionFailure()
           << "the launcher's first child did not report, so " << change
           << " was not made: Wine may lose a change made while a program starts up";
  if (!SetScreenSize(size))
    return ::testing::AssertionFailure() << change << " did not take";
  return ::testing::AssertionSuccess();
}

bool FieldsShow(const Launcher& launcher, const wchar_t* width, const wchar_t* height) {
  const auto texts = launcher.FieldTexts();
  // The count is checked first, so that the indexes are valid while the window is missing or
  // incomplete. For 1024 x 768 the first field must read 1024 and the second 768; the third has to
  // exist, but its text is not compared.
  return texts.size() == 3 && texts[0] == width && texts[1] == height;
}

bool FieldsShow(const Launcher& launcher, ScreenSize size) {
  return FieldsShow(launcher, std::to_wstring(size.width).c_str(),
                    std::to_wstring(size.height).c_str());
}

}  // namespace e2e
