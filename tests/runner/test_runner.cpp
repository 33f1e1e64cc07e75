// The runner, test_runner.exe: the one program that runs and judges the Windows test cases, in
// every bed, under Wine for ctest as on Windows. Each case runs in a process of its own inside a
// job, so that a case that outlives its limit is ended with every program it started. The runner
// holds the machine for its run, and its cases join that run; after each case it puts back the
// screen's mode and undoes the installs the case left, however the case ended. Only a case whose
// report and output show that it ran, from a process that ended with 0, is counted as passed; a
// run ends with the list of what skipped and why, and fails if anything failed, timed out or could
// not be run. It runs a whole stage (run-tests.cmd starts it so), one case of one program for
// ctest, the list of every bed's cases for ctest, or a bed's facts.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "runner_reading.h"
#include "tests/support/beds.h"
#include "tests/support/beside_tests.h"
#include "tests/support/facts.h"
#include "tests/support/files.h"
#include "tests/support/installs.h"
#include "tests/support/jobs.h"
#include "tests/support/machine.h"
#include "tests/support/platform.h"

namespace {

constexpr wchar_t kCaseTimeoutVariable[] = L"KESTROW_TESTS_CASE_TIMEOUT_SECONDS";
// Listing a program's cases, and finding a bed's facts, which starts the exe under test once.
constexpr unsigned kListingTimeoutSeconds = 120;
constexpr unsigned kFactsTimeoutSeconds = 600;
// The exit code of --case for a case that skipped as its bed expects: ctest's SKIP_RETURN_CODE.
constexpr int kSkippedExitCode = 77;

constexpr char kUsage[] =
    "usage: run-tests.cmd [x64] [--work FOLDER]\n"
    "  Runs every case of every test program of this stage, one at a time, and prints each case\n"
    "  before it starts it; then what skipped and why, and: N passed, N failed, N skipped.\n"
    "  On Windows it runs every Windows bed of the beds list: the cases of the 64-bit build, then\n"
    "  the end-to-end cases on the shipped 32-bit exe in shipped\\; x64 leaves those out. Under\n"
    "  Wine it runs only in the lane of a stage bed that tools/test opened (KESTROW_TEST_BED).\n"
    "  GoogleTest's own variables (GTEST_FILTER, ...) are not passed on: every case runs.\n"
    "  --work FOLDER  where each case's output goes; the output of each case that did not pass\n"
    "                 is kept there. Without it, a folder in %TEMP%, removed if all passed.\n"
    "  KESTROW_TESTS_CASE_TIMEOUT_SECONDS  how long a case may run before it is ended with every\n"
    "                 program it started and counted as failed (programs.txt gives each\n"
    "                 program's own, 900 s where it gives none).\n"
    "  The tests change the machine they run on, and run only with\n"
    "  KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1: see \"On Windows\" in docs/development.md.\n"
    "For ctest, in the bed that KESTROW_TEST_BED names:\n"
    "  test_runner --case PROGRAM CASE  runs one case as a whole run runs each; exits with 0 for\n"
    "                 a pass, 77 for a skip its bed expects, 1 otherwise\n"
    "  test_runner --lists PROGRAM      fails, saying why, where the program cannot list\n"
    "                 its cases\n"
    "  test_runner --facts              finds the bed's facts, for every case in its lane\n"
    "  test_runner --list [PROGRAM...]  prints every case of every bed of this Win32, of the\n"
    "                 programs named or all, a line each: ctest name, bed, program, case, limit\n"
    "                 in seconds, and run, disabled or unlisted (it cannot list its cases)\n"
    "  test_runner --what-skipped FILE...  prints what skipped, and why, as the files say\n";

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Utf8(const std::wstring& text) {
  return forms::WideToUtf8(text);
}

forms::UniqueHandle Inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  forms::UniqueHandle handle(CreateFileW(path, access,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle)
    throw std::runtime_error("cannot open " + Utf8(path) + ": " +
                             Utf8(forms::SystemErrorText(GetLastError())));
  return handle;
}

// The job of the program running now, which Ctrl+C ends.
std::atomic<HANDLE> runningJob{nullptr};

struct ProgramEnd {
  bool timedOut = false;
  DWORD exitCode = 0;
  DWORD programsEnded = 0;  // on a time-out: how many it had started that were still running
};

// Runs `program` with `arguments`, its output and errors into `output` (its errors into `errors`
// where one is given), in a job of its own, for at most `limitSeconds`. Whatever it started and
// left running is ended with the job when it ends.
ProgramEnd RunInJob(const std::wstring& program, const std::wstring& arguments,
                    const std::wstring& output, const std::wstring& errors, unsigned limitSeconds) {
  const forms::UniqueHandle job = tests::JobForPrograms();
  if (!job)
    throw std::runtime_error("cannot make a job for " + Utf8(program) + ": " +
                             Utf8(forms::SystemErrorText(GetLastError())));
  const forms::UniqueHandle in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const forms::UniqueHandle out = Inheritable(output.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  const forms::UniqueHandle err = errors.empty()
                                      ? forms::UniqueHandle()
                                      : Inheritable(errors.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = err ? err.get() : out.get();
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &started))
    throw std::runtime_error("cannot start " + Utf8(program) + ": " +
                             Utf8(forms::SystemErrorText(GetLastError())));
  const forms::UniqueHandle process(started.hProcess);
  const forms::UniqueHandle thread(started.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD error = GetLastError();
    TerminateProcess(process.get(), error);
    throw std::runtime_error("cannot put " + Utf8(program) +
                             " into a job: " + Utf8(forms::SystemErrorText(error)));
  }
  runningJob = job.get();
  if (tests::MachineRun::Interrupted())
    TerminateJobObject(job.get(), STATUS_CONTROL_C_EXIT);
  ResumeThread(thread.get());
  ProgramEnd end;
  if (WaitForSingleObject(process.get(), limitSeconds * 1000) == WAIT_TIMEOUT) {
    end.timedOut = true;
    if (const std::size_t running = tests::ProgramsIn(job.get()); running > 0)
      end.programsEnded = static_cast<DWORD>(running - 1);
    TerminateJobObject(job.get(), ERROR_TIMEOUT);
    WaitForSingleObject(process.get(), 30 * 1000);
  }
  GetExitCodeProcess(process.get(), &end.exitCode);
  runningJob = nullptr;
  TerminateJobObject(job.get(), 0);  // what it left running
  return end;
}

// How long a case may run where KESTROW_TESTS_CASE_TIMEOUT_SECONDS says, for every program.
std::optional<unsigned> CaseTimeoutOverride() {
  const std::wstring given = tests::EnvironmentVariable(kCaseTimeoutVariable);
  if (given.empty())
    return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long seconds = std::wcstoul(given.c_str(), &end, 10);
  if (*end != L'\0' || seconds == 0 || seconds > 24 * 3600)
    throw std::invalid_argument(Utf8(kCaseTimeoutVariable) + " is " + Utf8(given) +
                                ", not a number of seconds from 1 to 86400");
  return static_cast<unsigned>(seconds);
}

// A name for a file: what the file system refuses in one becomes '-'.
std::wstring FileNamed(std::wstring name) {
  for (wchar_t& c : name)
    if (std::wcschr(L"\\/:*?\"<>|", c))
      c = L'-';
  return name;
}

// Whether two file names are the same to Windows.
bool SameName(const std::string& a, const std::string& b) {
  return CompareStringOrdinal(forms::Utf8ToWide(a).c_str(), -1, forms::Utf8ToWide(b).c_str(), -1,
                              TRUE) == CSTR_EQUAL;
}

std::wstring Wide(const std::string& text) {
  return forms::Utf8ToWide(text);
}

// The beds of this Win32: under Wine, every Wine bed, whichever Wine this is; on Windows,
// Windows' own. In the order of the beds list, which decides where a program that runs once does.
std::vector<tests::Bed> BedsOfThisWin32() {
  std::vector<tests::Bed> beds;
  for (const tests::Bed& bed : tests::AllBeds())
    if (bed.OnWindows() != tests::UnderWine())
      beds.push_back(bed);
  return beds;
}

// The test programs beside the runner, as programs.txt lists them.
std::vector<runner::TestProgram> ProgramsBeside() {
  const std::optional<std::string> listed =
      tests::ReadFileBytes(tests::BesideTests(L"programs.txt"));
  if (!listed)
    throw std::runtime_error("there is no programs.txt beside the runner, " +
                             Utf8(tests::BesideTests(L"")) + ": the stage is not whole");
  return runner::ParsePrograms(*listed);
}

// A program as the runner's lines name it: its file's name without ".exe".
std::string NameOf(const std::string& file) {
  return file.substr(0, file.rfind(".exe"));
}
std::string NameOf(const runner::TestProgram& program) {
  return NameOf(program.file);
}

const runner::TestProgram* FindProgram(const std::vector<runner::TestProgram>& programs,
                                       const std::string& file) {
  for (const runner::TestProgram& program : programs)
    if (SameName(program.file, file))
      return &program;
  return nullptr;
}

// Why a test program beside the others runs nowhere: programs.txt has no row for it.
std::string HasNoRow(const std::string& file) {
  return file +
         " is beside the test programs, and programs.txt has no row for it: it runs in no "
         "bed. Add it with kestrow_add_windows_tests (tests/CMakeLists.txt).";
}

const runner::TestProgram& ProgramNamed(const std::vector<runner::TestProgram>& programs,
                                        const std::string& file) {
  if (const runner::TestProgram* program = FindProgram(programs, file))
    return *program;
  throw std::runtime_error(HasNoRow(file));
}

// What `--gtest_list_tests` made of a program: its cases, or why it could not list them, with
// what it said.
struct ProgramCases {
  runner::Listing listed;
  std::string fault;
  std::string said;
};

ProgramCases ListCases(const std::wstring& program, const std::wstring& work) {
  const std::wstring listing = work + L"listing.txt";
  const std::wstring listingErrors = work + L"listing-errors.txt";
  const ProgramEnd ended =
      RunInJob(program, L"--gtest_list_tests", listing, listingErrors, kListingTimeoutSeconds);
  ProgramCases cases;
  if (ended.timedOut) {
    cases.fault = "it ran past its limit of " + std::to_string(kListingTimeoutSeconds) + " s";
  } else if (ended.exitCode != 0) {
    cases.fault = "it ended with " + runner::ExitCodeText(ended.exitCode);
  } else {
    try {
      cases.listed = runner::ListedCases(tests::FileBytes(listing));
      if (cases.listed.cases.empty())
        cases.fault = "it lists no case";
    } catch (const std::exception& error) {
      cases.fault = std::string("its list cannot be read: ") + error.what();
    }
  }
  if (!cases.fault.empty())
    cases.said = tests::FileBytes(listing) + tests::FileBytes(listingErrors);
  DeleteFileW(listing.c_str());
  DeleteFileW(listingErrors.c_str());
  return cases;
}

// Makes the work folder `work`, where it is not there yet; gives it back.
std::wstring MadeWork(const std::wstring& work) {
  if (!CreateDirectoryW(work.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    throw std::runtime_error("cannot make the work folder " + Utf8(work) + ": " +
                             Utf8(forms::SystemErrorText(GetLastError())));
  return work;
}

// A work folder of this process's own in %TEMP%, for the files of one case or a listing.
std::wstring TemporaryWork(const wchar_t* what) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  return MadeWork(std::wstring(temp, length) + L"kestrow-" + what + L"-" +
                  std::to_wstring(GetCurrentProcessId()) + L"\\");
}

class Run {
 public:
  Run(std::wstring work, std::optional<unsigned> timeoutOverride, tests::MachineRun& machine)
      : stage_(tests::BesideTests(L"")),
        work_(std::move(work)),
        timeoutOverride_(timeoutOverride),
        machine_(machine) {}

  // The programs.txt beside the runner, which must name every test program there, and only them:
  // a program left out of it would never run, and the run would pass without it. Each difference
  // fails the run, and the programs it lists run all the same. Says whether it could be read.
  bool ReadPrograms() {
    try {
      programs_ = ProgramsBeside();
    } catch (const std::exception& error) {
      Fail(error.what(), L"");
      return false;
    }
    std::vector<std::string> held;
    for (const tests::FolderEntry& entry : tests::FolderEntries(stage_, L"*_tests.exe"))
      if (!entry.isFolder)
        held.push_back(Utf8(entry.name));
    for (const std::string& file : held)
      if (std::none_of(programs_.begin(), programs_.end(), [&](const runner::TestProgram& program) {
            return SameName(program.file, file);
          }))
        Fail("the stage holds " + file + ", which its programs.txt does not list", L"");
    for (const runner::TestProgram& program : programs_)
      if (std::none_of(held.begin(), held.end(),
                       [&](const std::string& file) { return SameName(program.file, file); }))
        Fail("the stage's programs.txt lists " + program.file + ", which the stage does not hold",
             L"");
    return true;
  }

  // Finds the bed's facts with bed_facts.exe, into `file`, for every program of the bed to read;
  // says whether it could. The screen goes back into the run's mode first, so that they record it.
  bool FindFacts(const tests::Bed& bed, const std::wstring& file) {
    SetEnvironmentVariableW(L"KESTROW_TEST_BED", Wide(bed.name).c_str());
    SetEnvironmentVariableW(L"KESTROW_BED_FACTS", file.c_str());
    PutTheScreenBack("before the facts of bed " + bed.name);
    Say("Test bed " + bed.name + ": finding its facts");
    const std::wstring said = work_ + FileNamed(Wide(bed.name)) + L"-facts-said.txt";
    const ProgramEnd found =
        RunInJob(stage_ + L"bed_facts.exe", L"", said, L"", kFactsTimeoutSeconds);
    if (found.timedOut || found.exitCode != 0) {
      Fail("bed " + bed.name + ": its facts could not be found: bed_facts.exe " +
               (found.timedOut ? "ran past its limit"
                               : "ended with " + runner::ExitCodeText(found.exitCode)),
           said);
      return false;
    }
    std::printf("%s", tests::FileBytes(said).c_str());
    DeleteFileW(said.c_str());
    return true;
  }

  // The bed's facts as found before, in its lane, for the programs of one case to read.
  bool UseFactsFoundBefore(const tests::Bed& bed) {
    const std::wstring file = tests::FactsFileOf(bed.name);
    SetEnvironmentVariableW(L"KESTROW_TEST_BED", Wide(bed.name).c_str());
    SetEnvironmentVariableW(L"KESTROW_BED_FACTS", file.c_str());
    if (tests::Exists(file))
      return true;
    Fail("bed " + bed.name + " has no facts here, in " + Utf8(file) +
             ": tools/test finds them when it opens the bed's lane (test_runner --facts)",
         L"");
    return false;
  }

  // Every case of every program that runs in the bed, its facts found first.
  void Bed(const tests::Bed& bed, const std::vector<tests::Bed>& family) {
    if (!FindFacts(bed, work_ + Wide(bed.name) + L"-facts.txt"))
      return;
    for (const runner::TestProgram& program : programs_) {
      if (tests::MachineRun::Interrupted())
        return;
      if (runner::RunsIn(program, bed, family))
        Program(bed, program);
    }
  }

  // One case, as a whole run runs each.
  void OneCase(const tests::Bed& bed, const runner::TestProgram& program,
               const std::string& testCase) {
    if (UseFactsFoundBefore(bed))
      Case(bed, program, testCase);
  }

  // Whether the program lists its cases, failing the run where it cannot.
  void Lists(const tests::Bed& bed, const runner::TestProgram& program) {
    const ProgramCases cases = ListCases(stage_ + Wide(program.file), work_);
    if (cases.fault.empty()) {
      ++passed_;
      Say("[       OK ] " + NameOf(program) + " lists its cases");
      return;
    }
    CouldNotList(bed, program, cases);
  }

  // A program that programs.txt has no row for, named for ctest: a failure of its own.
  void HasNoRow(const std::string& file) { Fail(::HasNoRow(file), L""); }

  // What a run was for: every case of a stage, one case, or something else (facts, a listing).
  enum class Kind { Stage, OneCase, Other };

  // Gives the machine back (its release fails the run where the C:\KDX kept aside could not be
  // put back, an install could not be undone or the screen could not be put back), and says how
  // the run went: 0 where nothing failed; in a run of one case, kSkippedExitCode for its skip.
  int End(Kind kind) {
    if (tests::MachineRun::Interrupted())
      Fail(
          "the run was interrupted (Ctrl+C, Ctrl+Break or its console's closing): the cases "
          "after the one it ended did not run",
          L"");
    else if (cases_ == 0 && kind == Kind::Stage)
      Fail("no case ran: the stage is not whole", L"");
    if (const auto problems = machine_.Release())
      Fail("the tests did not give the machine back whole: " + *problems, L"");
    std::printf("%s", runner::WhatSkipped(skips_).c_str());
    if (!failures_.empty()) {
      Say("What failed:");
      for (const std::string& failure : failures_)
        Say("  " + failure);
    }
    Say(std::to_string(passed_) + " passed, " + std::to_string(failures_.size()) + " failed, " +
        std::to_string(skips_.size()) + " skipped" +
        (disabled_ == 0 ? "" : ", " + std::to_string(disabled_) + " disabled and not run"));
    if (!failures_.empty())
      return 1;
    return kind == Kind::OneCase && !skips_.empty() ? kSkippedExitCode : 0;
  }

  bool KeptAnything() const { return kept_; }

 private:
  void CouldNotList(const tests::Bed& bed, const runner::TestProgram& program,
                    const ProgramCases& cases) {
    Say("[  FAILED  ] " + NameOf(program) + " could not list its cases: " + cases.fault);
    if (!cases.said.empty())
      std::printf("%s\n", cases.said.c_str());
    failures_.push_back(bed.name + " " + NameOf(program) +
                        " could not list its cases: " + cases.fault);
  }

  void Program(const tests::Bed& bed, const runner::TestProgram& program) {
    const ProgramCases cases = ListCases(stage_ + Wide(program.file), work_);
    if (!cases.fault.empty()) {
      CouldNotList(bed, program, cases);
      return;
    }
    for (const std::string& testCase : cases.listed.disabled) {
      ++disabled_;
      Say("[ DISABLED ] " + NameOf(program) + ": " + testCase);
    }
    for (const std::string& testCase : cases.listed.cases) {
      if (tests::MachineRun::Interrupted())
        return;
      Case(bed, program, testCase);
    }
  }

  void Case(const tests::Bed& bed, const runner::TestProgram& program,
            const std::string& testCase) {
    ++cases_;
    const std::string shown = NameOf(program) + ": " + testCase;
    Say("[ RUN      ] " + shown);
    // Files of its own: nothing an earlier case or run wrote can be taken for what this one did.
    const std::wstring numbered = work_ + L"case " + std::to_wstring(cases_);
    const std::wstring output = numbered + L".txt";
    const std::wstring report = numbered + L".json";
    for (const std::wstring& file : {output, report}) {
      if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        const std::string why = "its file " + Utf8(file) + " from before could not be deleted: " +
                                Utf8(forms::SystemErrorText(GetLastError()));
        Say("[  FAILED  ] " + shown + ": " + why);
        failures_.push_back(bed.name + " " + shown + ": " + why);
        return;
      }
    }
    runner::CaseEnd end;
    end.limitSeconds = timeoutOverride_.value_or(program.limitSeconds);
    const ProgramEnd ended = RunInJob(
        stage_ + Wide(program.file),
        L"\"--gtest_filter=" + Wide(testCase) + L"\" \"--gtest_output=json:" + report + L"\"",
        output, L"", end.limitSeconds);
    end.timedOut = ended.timedOut;
    end.exitCode = ended.exitCode;
    end.report = tests::ReadFileBytes(report);
    end.output = tests::FileBytes(output);
    runner::CaseResult result = runner::Judge(testCase, end);
    if (ended.timedOut)
      result.why += " (" + std::to_string(ended.programsEnded) + " of them still ran)";
    switch (result.outcome) {
      case runner::Outcome::Passed:
        ++passed_;
        Say("[       OK ] " + shown);
        DeleteFileW(output.c_str());
        break;
      case runner::Outcome::Skipped: {
        const std::vector<std::string> said = runner::SkipLines(end.output);
        const std::string line =
            said.empty() ? "Expected skip in bed " + bed.name + ": " + testCase + ": " + result.why
                         : said.front();
        skips_.push_back(line);
        Say("[ SKIPPED  ] " + shown + ": " + result.why);
        Say(line);
        DeleteFileW(output.c_str());
        break;
      }
      case runner::Outcome::TimedOut:
      case runner::Outcome::Failed:
        Say(std::string(result.outcome == runner::Outcome::TimedOut ? "[ TIMEOUT  ] "
                                                                    : "[  FAILED  ] ") +
            shown + ": " + result.why);
        std::printf("%s\n", end.output.empty() ? "(no output)" : end.output.c_str());
        failures_.push_back(bed.name + " " + shown + ": " + result.why);
        Keep(output, bed.name + " " + NameOf(program) + " " + testCase);
        break;
    }
    DeleteFileW(report.c_str());
    // However it ended: a case ended in the middle of a change of the screen's size, or of an
    // install, would leave the next one a machine it did not expect.
    PutTheScreenBack("after " + shown);
    if (const auto problems = tests::UndoRecordedInstalls())
      Fail("after " + shown + ": " + *problems, L"");
  }

  // Puts the screen back into the mode it had when the run began, where it is in another, saying
  // so; a screen that cannot be put back fails the run.
  void PutTheScreenBack(const std::string& when) {
    std::string problem;
    if (const auto found = machine_.PutTheScreenBack(problem))
      Say("The screen was in another mode " + when + ", " + *found + ": put back into " +
          machine_.Screen().Text());
    if (!problem.empty())
      Fail(when + ": " + problem, L"");
  }

  void Fail(const std::string& what, const std::wstring& said) {
    Say("[  FAILED  ] " + what);
    if (!said.empty()) {
      std::printf("%s\n", tests::FileBytes(said).c_str());
      Keep(said, what.substr(0, 60));
    }
    failures_.push_back(what);
  }

  // Keeps a failed case's output in the work folder, named for the case.
  void Keep(const std::wstring& output, const std::string& what) {
    const std::wstring kept = work_ + L"failed " + std::to_wstring(failures_.size()) + L" " +
                              FileNamed(Wide(what)) + L".txt";
    if (MoveFileExW(output.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING))
      kept_ = true;
  }

  const std::wstring stage_;
  const std::wstring work_;
  const std::optional<unsigned> timeoutOverride_;
  tests::MachineRun& machine_;
  std::vector<runner::TestProgram> programs_;
  int cases_ = 0;
  int passed_ = 0;
  int disabled_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::string> skips_;
  bool kept_ = false;
};

// The beds a whole run runs: under Wine, the stage bed whose lane it runs in, which
// KESTROW_TEST_BED names; on Windows, every Windows bed of the beds list, or those of the 64-bit
// build alone.
std::vector<tests::Bed> BedsToRun(bool x64Only) {
  const std::string given = Utf8(tests::EnvironmentVariable(L"KESTROW_TEST_BED"));
  std::vector<tests::Bed> beds;
  if (tests::UnderWine()) {
    if (given.empty())
      throw std::runtime_error(
          "under Wine it runs only in the lane of a stage bed that tools/test opened, which "
          "KESTROW_TEST_BED names; none is named: run it with tools/test");
    const tests::Bed& bed = tests::BedNamed(given);
    if (const auto why = tests::WhyNotHere(bed))
      throw std::runtime_error(*why);
    if (bed.from != "stage")
      throw std::runtime_error("test bed " + bed.name +
                               " runs its programs from the build tree, not from a stage");
    beds.push_back(bed);
    return beds;
  }
  if (!given.empty())
    throw std::runtime_error(
        "KESTROW_TEST_BED is set, to " + given +
        ": on Windows the runner runs every Windows bed of the stage (x64 leaves out the shipped "
        "exe's), and a bed named by hand would leave the others out. Unset it.");
  for (const tests::Bed& bed : BedsOfThisWin32())
    if (!x64Only || bed.exe == tests::ExeUnderTest::X64)
      beds.push_back(bed);
  return beds;
}

// Takes GoogleTest's own variables out of the environment the cases inherit, saying so: each
// would narrow, without a word, what a program lists and runs.
void KeepGoogleTestVariablesFromTheCases() {
  for (const std::wstring& variable : tests::GoogleTestVariables()) {
    const std::wstring name = variable.substr(0, variable.find(L'='));
    SetEnvironmentVariableW(name.c_str(), nullptr);
    Say(Utf8(variable) + " is set: it is not passed on to the cases, and every case runs.");
  }
}

std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
    folder += L'\\';
  return folder;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length)
    throw std::invalid_argument("the folder " + Utf8(path) + " cannot be named in full");
  full.resize(written);
  return full;
}

// The machine, held for the run, with Ctrl+C ending the case that runs: the run goes on to its
// end, which gives the machine back.
void HoldOnInterrupt(tests::MachineRun& machine) {
  SetEnvironmentVariableW(tests::kRunVariable, machine.Id().c_str());
  machine.OnInterrupt([] {
    if (const HANDLE job = runningJob)
      TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
  });
  KeepGoogleTestVariablesFromTheCases();
}

// Every case of every bed of this Win32, for ctest, of the programs named (all where none is):
// each program is listed once, and its cases named for the beds it runs in ("bed.Suite.Case"; a
// program that runs once, "Suite.Case"). A program named that programs.txt has no row for is a
// case in every bed that fails, naming it: it would run nowhere, and the suite pass without it.
int ListEveryBed(const std::vector<std::wstring>& named) {
  const std::vector<tests::Bed> family = BedsOfThisWin32();
  const std::vector<runner::TestProgram> programs = ProgramsBeside();
  const std::wstring work = TemporaryWork(L"listing");
  for (const std::wstring& wide : named) {
    const std::string file = Utf8(wide);
    if (FindProgram(programs, file))
      continue;
    for (const tests::Bed& bed : family)
      std::printf("%s.%s.HasARowInProgramsTxt\t%s\t%s\t\t%u\tunlisted\n", bed.name.c_str(),
                  NameOf(file).c_str(), bed.name.c_str(), file.c_str(), kListingTimeoutSeconds);
  }
  for (const runner::TestProgram& program : programs) {
    if (!named.empty() && std::none_of(named.begin(), named.end(), [&](const std::wstring& file) {
          return SameName(program.file, Utf8(file));
        }))
      continue;
    const ProgramCases cases = ListCases(tests::BesideTests(Wide(program.file)), work);
    for (const tests::Bed& bed : family) {
      if (!runner::RunsIn(program, bed, family))
        continue;
      const std::string prefix = program.once ? "" : bed.name + ".";
      const auto row = [&](const std::string& name, const std::string& testCase,
                           const char* state) {
        std::printf("%s\t%s\t%s\t%s\t%u\t%s\n", name.c_str(), bed.name.c_str(),
                    program.file.c_str(), testCase.c_str(), program.limitSeconds, state);
      };
      if (!cases.fault.empty()) {
        // A case of its own that fails, saying why, rather than cases that vanish.
        row(prefix + NameOf(program) + ".ListsItsCases", "", "unlisted");
        continue;
      }
      for (const std::string& testCase : cases.listed.cases)
        row(prefix + testCase, testCase, "run");
      for (const std::string& testCase : cases.listed.disabled)
        row(prefix + testCase, testCase, "disabled");
    }
  }
  std::fflush(stdout);
  tests::RemoveTree(work);
  return 0;
}

// The beds' own list of what skipped, and why, from the files (ctest's log of a run).
int SayWhatSkipped(const std::vector<std::wstring>& files) {
  std::vector<std::string> lines;
  for (const std::wstring& file : files) {
    const auto text = tests::ReadFileBytes(file);
    if (!text)
      throw std::runtime_error("cannot read " + Utf8(file));
    for (std::string& line : runner::SkipLines(*text))
      lines.push_back(std::move(line));
  }
  std::printf("%s", runner::WhatSkipped(lines).c_str());
  return 0;
}

// For ctest: one case, a program's listing, or the bed's facts, in the bed KESTROW_TEST_BED names.
int ForCtest(const std::wstring& mode, const std::vector<std::wstring>& arguments) {
  const tests::Bed& bed = tests::ThisBed();
  const std::wstring work = TemporaryWork(L"case");
  tests::MachineRun machine("test_runner.exe, for one ctest case in bed " + bed.name);
  HoldOnInterrupt(machine);
  Run run(work, CaseTimeoutOverride(), machine);
  if (mode == L"--facts") {
    run.FindFacts(bed, tests::FactsFileOf(bed.name));
  } else {
    const std::vector<runner::TestProgram> programs = ProgramsBeside();
    const std::string file = Utf8(arguments.at(0));
    if (!FindProgram(programs, file))
      run.HasNoRow(file);
    else if (mode == L"--lists")
      run.Lists(bed, ProgramNamed(programs, file));
    else
      run.OneCase(bed, ProgramNamed(programs, file), Utf8(arguments.at(1)));
  }
  const int result = run.End(mode == L"--case" ? Run::Kind::OneCase : Run::Kind::Other);
  tests::RemoveTree(work);
  return result;
}

// A whole stage: every case of every program, in each bed this run runs.
int WholeStage(bool x64Only, std::wstring work) {
  const std::optional<unsigned> timeoutOverride = CaseTimeoutOverride();
  const std::vector<tests::Bed> beds = BedsToRun(x64Only);
  // Before anything is made: a run that may not change the machine refuses here.
  tests::MachineRun machine("the runner, test_runner.exe, with all its cases");
  HoldOnInterrupt(machine);
  const bool workGiven = !work.empty();
  work = workGiven ? MadeWork(WithSlash(FullPath(work))) : TemporaryWork(L"run");
  Run run(work, timeoutOverride, machine);
  Say("Runs every case of the stage in " + Utf8(tests::BesideTests(L"")) + ", each within " +
      (timeoutOverride ? std::to_string(*timeoutOverride) + " s"
                       : std::string("the limit programs.txt gives its program")) +
      "; the output of those that fail is kept in " + Utf8(work));
  if (run.ReadPrograms()) {
    const std::vector<tests::Bed> family = BedsOfThisWin32();
    for (const tests::Bed& bed : beds) {
      if (tests::MachineRun::Interrupted())
        break;
      run.Bed(bed, family);
    }
  }
  const int result = run.End(Run::Kind::Stage);
  if (!workGiven && !run.KeptAnything())
    tests::RemoveTree(work);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A case that crashes ends at once with its exception's code, which its programs inherit:
  // Windows Error Reporting would otherwise hold it with a dialog until its time-out.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const std::vector<std::wstring> arguments(argv + 1, argv + argc);
  const std::wstring mode = arguments.empty() ? L"" : arguments.front();
  const std::vector<std::wstring> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                       arguments.end());
  try {
    if (mode == L"--list")
      return ListEveryBed(rest);
    if (mode == L"--what-skipped" && !rest.empty())
      return SayWhatSkipped(rest);
    if ((mode == L"--case" && rest.size() == 2) || (mode == L"--lists" && rest.size() == 1) ||
        (mode == L"--facts" && rest.empty()))
      return ForCtest(mode, rest);
    bool x64Only = false;
    std::wstring work;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i] == L"x64" && !x64Only) {
        x64Only = true;
      } else if (arguments[i] == L"--work" && i + 1 < arguments.size() && work.empty()) {
        work = arguments[++i];
      } else {
        std::fputs(kUsage, stderr);
        return 2;
      }
    }
    return WholeStage(x64Only, work);
  } catch (const std::exception& refusal) {
    std::fprintf(stderr, "The runner cannot run here: %s\n", refusal.what());
    return 2;
  }
}
