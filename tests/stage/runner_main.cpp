// The test stage's runner, stage_runner.exe, which run-tests.cmd starts: it runs every case of
// every test program of the stage, one at a time, each in a process of its own inside a job, so
// that a case that outlives its limit is ended with every program it started. It holds the
// machine for the whole run, and its cases join that run; after each case it puts back the
// screen's mode and undoes the installs the case left, however the case ended. Only a case whose
// report and output show that it ran, from a process that ended with 0, is counted as passed; it
// ends with the list of what skipped and why, and fails if anything failed, timed out or could
// not be run, or if the stage is not whole.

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
// Ten times the longest case seen on the slowest bed, an emulated one.
constexpr unsigned kDefaultCaseTimeoutSeconds = 900;
// Listing a program's cases, and finding a bed's facts, which starts the exe under test once.
constexpr unsigned kListingTimeoutSeconds = 120;
constexpr unsigned kFactsTimeoutSeconds = 600;

constexpr char kUsage[] =
    "usage: run-tests.cmd [x64] [--work FOLDER]\n"
    "  Runs every case of every test program of this stage, one at a time, and prints each case\n"
    "  before it starts it; then what skipped and why, and: N passed, N failed, N skipped.\n"
    "  On Windows it runs the cases of the 64-bit build, then the end-to-end cases on the shipped\n"
    "  32-bit exe in shipped\\; x64 leaves those out. Under Wine it runs only in the lane of a\n"
    "  stage bed that tools/test opened, which KESTROW_TEST_BED names.\n"
    "  GoogleTest's own variables (GTEST_FILTER, ...) are not passed on: every case runs.\n"
    "  --work FOLDER  where each case's output goes; the output of each case that did not pass\n"
    "                 is kept there. Without it, a folder in %TEMP%, removed if all passed.\n"
    "  KESTROW_TESTS_CASE_TIMEOUT_SECONDS  how long a case may run before it is ended with every\n"
    "                 program it started and counted as failed (default 900).\n"
    "  The tests change the machine they run on, and run only with\n"
    "  KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1: see \"On Windows\" in docs/development.md.\n";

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

unsigned CaseTimeoutSeconds() {
  const std::wstring given = tests::EnvironmentVariable(kCaseTimeoutVariable);
  if (given.empty())
    return kDefaultCaseTimeoutSeconds;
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

class Run {
 public:
  Run(std::wstring stage, std::wstring work, unsigned caseTimeoutSeconds,
      tests::MachineRun& machine)
      : stage_(std::move(stage)),
        work_(std::move(work)),
        caseTimeoutSeconds_(caseTimeoutSeconds),
        machine_(machine) {}

  // The stage's programs.txt, which must name every test program the stage holds, and only them:
  // a program left out of it would never run, and the run would pass without it. Each difference
  // fails the run, and the programs it lists run all the same. Says whether it could be read.
  bool ReadPrograms() {
    const std::optional<std::string> listed = tests::ReadFileBytes(stage_ + L"programs.txt");
    if (!listed) {
      Fail("the stage has no programs.txt: it is not whole", L"");
      return false;
    }
    try {
      programs_ = runner::ParsePrograms(*listed);
    } catch (const std::exception& error) {
      Fail(std::string("the stage's programs.txt cannot be read: ") + error.what(), L"");
      return false;
    }
    std::vector<std::string> held;
    for (const tests::FolderEntry& entry : tests::FolderEntries(stage_, L"*_tests.exe"))
      if (!entry.isFolder)
        held.push_back(Utf8(entry.name));
    for (const std::string& file : held)
      if (std::none_of(
              programs_.begin(), programs_.end(),
              [&](const runner::StageProgram& program) { return SameName(program.file, file); }))
        Fail("the stage holds " + file + ", which its programs.txt does not list", L"");
    for (const runner::StageProgram& program : programs_)
      if (std::none_of(held.begin(), held.end(),
                       [&](const std::string& file) { return SameName(program.file, file); }))
        Fail("the stage's programs.txt lists " + program.file + ", which the stage does not hold",
             L"");
    return true;
  }

  // Every case of the stage's programs whose exe is the bed's.
  void Bed(const tests::Bed& bed) {
    const std::wstring facts = work_ + Utf8ToWide(bed.name) + L"-facts.txt";
    SetEnvironmentVariableW(L"KESTROW_TEST_BED", Utf8ToWide(bed.name).c_str());
    SetEnvironmentVariableW(L"KESTROW_BED_FACTS", facts.c_str());
    const std::string exe = bed.exe == tests::ExeUnderTest::Shipped ? "shipped" : "x64";
    // The bed's facts record the screen's mode as every program of the bed finds it at its start.
    PutTheScreenBack("before the facts of bed " + bed.name);
    Say("Test bed " + bed.name + ": finding its facts");
    const std::wstring said = work_ + FileNamed(Utf8ToWide(bed.name)) + L"-facts-said.txt";
    const ProgramEnd found =
        RunInJob(stage_ + L"bed_facts.exe", L"", said, L"", kFactsTimeoutSeconds);
    if (found.timedOut || found.exitCode != 0) {
      Fail("bed " + bed.name + ": its facts could not be found: bed_facts.exe " +
               (found.timedOut ? "ran past its limit"
                               : "ended with " + runner::ExitCodeText(found.exitCode)),
           said);
      return;
    }
    std::printf("%s", tests::FileBytes(said).c_str());
    for (const runner::StageProgram& program : programs_) {
      for (const std::string& drives : program.exes)
        if (drives == exe) {
          Program(bed, program.file);
          break;
        }
    }
  }

  // Gives the machine back (its release fails the run where the C:\KDX kept aside could not be
  // put back, an install could not be undone or the screen could not be put back), and says how
  // the run went.
  int End() {
    if (tests::MachineRun::Interrupted())
      Fail(
          "the run was interrupted (Ctrl+C, Ctrl+Break or its console's closing): the cases "
          "after the one it ended did not run",
          L"");
    else if (cases_ == 0)
      Fail("no case ran: the stage is not whole", L"");
    if (const auto problems = machine_.Release())
      Fail("the tests did not give the machine back whole: " + *problems, L"");
    if (!skips_.empty()) {
      Say("What skipped, and why:");
      for (const std::string& skip : skips_)
        Say(skip);
    }
    if (!failures_.empty()) {
      Say("What failed:");
      for (const std::string& failure : failures_)
        Say("  " + failure);
    }
    Say(std::to_string(passed_) + " passed, " + std::to_string(failures_.size()) + " failed, " +
        std::to_string(skips_.size()) + " skipped" +
        (disabled_ == 0 ? "" : ", " + std::to_string(disabled_) + " disabled and not run"));
    return failures_.empty() ? 0 : 1;
  }

  bool KeptAnything() const { return kept_; }

 private:
  static std::wstring Utf8ToWide(const std::string& text) { return forms::Utf8ToWide(text); }

  void Program(const tests::Bed& bed, const std::string& file) {
    if (tests::MachineRun::Interrupted())
      return;
    const std::wstring program = stage_ + Utf8ToWide(file);
    const std::string name = file.substr(0, file.rfind(".exe"));
    const std::wstring listing = work_ + L"listing.txt";
    const std::wstring listingErrors = work_ + L"listing-errors.txt";
    const ProgramEnd listed =
        RunInJob(program, L"--gtest_list_tests", listing, listingErrors, kListingTimeoutSeconds);
    runner::Listing cases;
    std::string fault;
    if (listed.timedOut) {
      fault = "it ran past its limit of " + std::to_string(kListingTimeoutSeconds) + " s";
    } else if (listed.exitCode != 0) {
      fault = "it ended with " + runner::ExitCodeText(listed.exitCode);
    } else {
      try {
        cases = runner::ListedCases(tests::FileBytes(listing));
        if (cases.cases.empty())
          fault = "it lists no case";
      } catch (const std::exception& error) {
        fault = std::string("its list cannot be read: ") + error.what();
      }
    }
    if (!fault.empty()) {
      const std::string said = tests::FileBytes(listing) + tests::FileBytes(listingErrors);
      Say("[  FAILED  ] " + name + " could not list its cases: " + fault);
      if (!said.empty())
        std::printf("%s\n", said.c_str());
      failures_.push_back(bed.name + " " + name + " could not list its cases: " + fault);
      return;
    }
    for (const std::string& testCase : cases.disabled) {
      ++disabled_;
      Say("[ DISABLED ] " + name + ": " + testCase);
    }
    for (const std::string& testCase : cases.cases) {
      if (tests::MachineRun::Interrupted())
        return;
      Case(bed, program, name, testCase);
    }
  }

  void Case(const tests::Bed& bed, const std::wstring& program, const std::string& name,
            const std::string& testCase) {
    ++cases_;
    const std::string shown = name + ": " + testCase;
    Say("[ RUN      ] " + shown);
    // Files of its own: nothing an earlier case or run wrote can be taken for what this one did.
    const std::wstring numbered = work_ + L"case " + std::to_wstring(cases_);
    const std::wstring output = numbered + L".txt";
    const std::wstring report = numbered + L".xml";
    runner::CaseEnd end;
    end.limitSeconds = caseTimeoutSeconds_;
    for (const std::wstring& file : {output, report}) {
      if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        const std::string why = "its file " + Utf8(file) + " from before could not be deleted: " +
                                Utf8(forms::SystemErrorText(GetLastError()));
        Say("[  FAILED  ] " + shown + ": " + why);
        failures_.push_back(bed.name + " " + shown + ": " + why);
        return;
      }
    }
    const ProgramEnd ended = RunInJob(
        program,
        L"\"--gtest_filter=" + Utf8ToWide(testCase) + L"\" \"--gtest_output=xml:" + report + L"\"",
        output, L"", caseTimeoutSeconds_);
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
      case runner::Outcome::Skipped:
        skips_.push_back(SkipLine(end.output).value_or(bed.name + " " + shown + ": " + result.why));
        Say("[ SKIPPED  ] " + shown + ": " + result.why);
        DeleteFileW(output.c_str());
        break;
      case runner::Outcome::TimedOut:
      case runner::Outcome::Failed:
        Say(std::string(result.outcome == runner::Outcome::TimedOut ? "[ TIMEOUT  ] "
                                                                    : "[  FAILED  ] ") +
            shown + ": " + result.why);
        std::printf("%s\n", end.output.empty() ? "(no output)" : end.output.c_str());
        failures_.push_back(bed.name + " " + shown + ": " + result.why);
        Keep(output, bed.name + " " + name + " " + testCase);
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

  // The line a test program prints for a skip its bed expects, "Expected skip in bed B:
  // Suite.Case: Difference: reason", as tools/test collects it from every bed.
  static std::optional<std::string> SkipLine(const std::string& output) {
    constexpr std::string_view kStart = "Expected skip in bed ";
    for (std::size_t at = output.find(kStart); at != std::string::npos;
         at = output.find(kStart, at + 1)) {
      if (at != 0 && output[at - 1] != '\n')
        continue;
      const std::size_t end = output.find_first_of("\r\n", at);
      return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return std::nullopt;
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
                              FileNamed(Utf8ToWide(what)) + L".txt";
    if (MoveFileExW(output.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING))
      kept_ = true;
  }

  const std::wstring stage_;
  const std::wstring work_;
  const unsigned caseTimeoutSeconds_;
  tests::MachineRun& machine_;
  std::vector<runner::StageProgram> programs_;
  int cases_ = 0;
  int passed_ = 0;
  int disabled_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::string> skips_;
  bool kept_ = false;
};

// The beds this run runs: under Wine, the stage bed whose lane it runs in, which KESTROW_TEST_BED
// names; on Windows, every Windows bed of the beds list, or those of the 64-bit build alone.
std::vector<const tests::Bed*> BedsToRun(bool x64Only) {
  const std::string given = Utf8(tests::EnvironmentVariable(L"KESTROW_TEST_BED"));
  std::vector<const tests::Bed*> beds;
  if (tests::UnderWine()) {
    if (given.empty())
      throw std::runtime_error(
          "under Wine it runs only in the lane of a stage bed that tools/test opened, which "
          "KESTROW_TEST_BED names; none is named: run it with tools/test");
    const tests::Bed& bed = tests::BedNamed(given);
    if (const auto why = tests::WhyNotHere(bed))
      throw std::runtime_error(*why);
    if (bed.runner != "stage")
      throw std::runtime_error("test bed " + bed.name + " is not one that the stage's runner runs");
    beds.push_back(&bed);
    return beds;
  }
  if (!given.empty())
    throw std::runtime_error(
        "KESTROW_TEST_BED is set, to " + given +
        ": on Windows the runner runs every Windows bed of the stage (x64 leaves out the shipped "
        "exe's), and a bed named by hand would leave the others out. Unset it.");
  for (const tests::Bed& bed : tests::AllBeds())
    if (bed.OnWindows() && (!x64Only || bed.exe == tests::ExeUnderTest::X64))
      beds.push_back(&bed);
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A case that crashes ends at once with its exception's code, which its programs inherit:
  // Windows Error Reporting would otherwise hold it with a dialog until its time-out.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  bool x64Only = false;
  std::wstring work;
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument == L"x64" && !x64Only) {
      x64Only = true;
    } else if (argument == L"--work" && i + 1 < argc && work.empty()) {
      work = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  try {
    const unsigned caseTimeoutSeconds = CaseTimeoutSeconds();
    const std::vector<const tests::Bed*> beds = BedsToRun(x64Only);
    // Before anything is made: a run that may not change the machine refuses here.
    tests::MachineRun machine("the stage's runner, stage_runner.exe, with all its cases");
    SetEnvironmentVariableW(tests::kRunVariable, machine.Id().c_str());
    // Ctrl+C ends the case that runs, and the run goes on to its end, which gives the machine back.
    machine.OnInterrupt([] {
      if (const HANDLE job = runningJob)
        TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
    });
    KeepGoogleTestVariablesFromTheCases();
    const bool workGiven = !work.empty();
    if (!workGiven) {
      wchar_t temp[MAX_PATH + 1];
      const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
      work = std::wstring(temp, length) + L"kestrow-run-" + std::to_wstring(GetCurrentProcessId());
    }
    work = WithSlash(FullPath(work));
    if (!CreateDirectoryW(work.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot make the work folder " + Utf8(work) + ": " +
                               Utf8(forms::SystemErrorText(GetLastError())));
    const std::wstring stage = tests::BesideTests(L"");
    Run run(stage, work, caseTimeoutSeconds, machine);
    Say("Runs every case of the stage in " + Utf8(stage) + ", each within " +
        std::to_string(caseTimeoutSeconds) + " s; the output of those that fail is kept in " +
        Utf8(work));
    if (run.ReadPrograms()) {
      for (const tests::Bed* bed : beds) {
        if (tests::MachineRun::Interrupted())
          break;
        run.Bed(*bed);
      }
    }
    const int result = run.End();
    DeleteFileW((work + L"listing.txt").c_str());
    DeleteFileW((work + L"listing-errors.txt").c_str());
    if (!workGiven && !run.KeptAnything())
      tests::RemoveTree(work);
    return result;
  } catch (const std::exception& refusal) {
    std::fprintf(stderr, "The stage's runner cannot run here: %s\n", refusal.what());
    return 2;
  }
}
