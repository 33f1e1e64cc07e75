// KestrowCheck, the health check, on a kiosk in the situations an administrator meets: the bed's
// Kestrow.exe and KestrowCheck.exe, with the stand-ins as the program, read as a management agent
// reads it: its exit code and its --json, by a JSON parser.

#include <windows.h>

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "forms/exceptions.h"
#include "kestrow_check.h"
#include "tests/support/facts.h"
#include "what_cases_use.h"

namespace e2e {
namespace {

constexpr DWORD kAllIsWell = 0, kSomethingIsWrong = 1;
constexpr DWORD kBadExeFormat = 193, kElevationRequired = 740;

// The status each check of a run should have, by its id.
using Statuses = std::vector<std::pair<std::string, std::string>>;

void ExpectCheck(const CheckRun& run, DWORD exitCode, const Statuses& statuses) {
  ASSERT_TRUE(run.IsJson()) << Described(run);
  EXPECT_EQ(run.exitCode, exitCode) << Described(run);
  EXPECT_EQ(run.report.value("exitCode", -1), static_cast<int>(exitCode));
  for (const auto& [id, status] : statuses)
    EXPECT_EQ(run.Status(id), status) << id << ": " << run.Found(id);
}

// Puts these bytes at C:\KDX\KDX.exe in place of a program.
void PutAtChildPath(const std::string& bytes) {
  tests::MakeChildFolder();
  const forms::UniqueHandle file(CreateFileW(kChildPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  ASSERT_TRUE(file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                &written, nullptr));
}

// Holds every thread of a process still while it lives, as a hung program stands still.
class SuspendedThreads {
 public:
  explicit SuspendedThreads(DWORD pid) {
    const forms::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
      if (entry.th32OwnerProcessID != pid)
        continue;
      forms::UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
      if (thread && SuspendThread(thread.get()) != static_cast<DWORD>(-1))
        threads_.push_back(std::move(thread));
    }
  }
  ~SuspendedThreads() {
    for (const auto& thread : threads_)
      ResumeThread(thread.get());
  }
  SuspendedThreads(const SuspendedThreads&) = delete;
  SuspendedThreads& operator=(const SuspendedThreads&) = delete;
  std::size_t Count() const { return threads_.size(); }

 private:
  std::vector<forms::UniqueHandle> threads_;
};

class KestrowCheckTest : public LauncherFixture {};

TEST_F(KestrowCheckTest, OnAHealthyKioskAllIsWellAndTheTextSaysWhatTheJsonSays) {
  InstallChild(kGuiStandin);
  const Launcher launcher = Launcher::UnderTest();
  const auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_NE(launcher.Window(), nullptr);

  const CheckRun json = RunCheck(L"--json", CheckDeadline());
  ExpectCheck(json, kAllIsWell,
              {{"kestrow-runs", "ok"},
               {"one-kestrow", "ok"},
               {"kestrow-answers", "ok"},
               {"screen-size", "ok"},
               {"child-runs", "ok"},
               {"program-folder", "ok"},
               {"program-file", "ok"},
               {"program-image", "ok"},
               {"execution-level", "ok"},
               {"program-signature", "note"},  // the stand-ins are not signed
               {"try-start", "skipped"},
               {"installed", "note"},  // run from beside the tests, as a copy from the zip
               {"autostart", "skipped"},
               {"installed-signature", "skipped"}});
  EXPECT_EQ(json.report.value("program", ""), "KestrowCheck");
  EXPECT_EQ(json.report.value("result", ""), "ok");
  EXPECT_EQ(json.Check("kestrow-runs").value("process", 0u), launcher.Pid());
  EXPECT_EQ(json.Check("child-runs").value("process", 0u), reports[0].pid);
  const ScreenSize screen = InitialScreenSize();
  const std::string shown = std::to_string(screen.width) + " x " + std::to_string(screen.height);
  EXPECT_NE(json.Found("screen-size").find(shown), std::string::npos) << json.Found("screen-size");

  // The same checks in the same order, a line each, then the sum of them.
  const CheckRun text = RunCheck(L"", CheckDeadline());
  EXPECT_EQ(text.exitCode, kAllIsWell) << Described(text);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.output.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(text.output.substr(start, end - start));
  const auto& checks = json.report["checks"];
  ASSERT_EQ(lines.size(), checks.size() + 1) << text.output;
  const std::map<std::string, std::string> labels = {{"ok", "ok "},
                                                     {"note", "note "},
                                                     {"problem", "PROBLEM "},
                                                     {"skipped", "skipped "},
                                                     {"unchecked", "UNCHECKED "}};
  for (std::size_t i = 0; i < checks.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(labels.at(checks[i].value("status", "")))) << lines[i];
    EXPECT_NE(lines[i].find(checks[i].value("check", "") + ": "), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines.back(), "All is well.");
}

TEST_F(KestrowCheckTest, WithNoKestrowSomethingIsWrongAndTheProgramIsStillLookedAt) {
  InstallChild(kGuiStandin);
  const CheckRun run = RunCheck(L"--json", CheckDeadline());
  ExpectCheck(run, kSomethingIsWrong,
              {{"kestrow-runs", "problem"},
               {"one-kestrow", "skipped"},
               {"kestrow-answers", "skipped"},
               {"screen-size", "skipped"},
               {"child-runs", "skipped"},
               {"program-image", "ok"}});
  EXPECT_EQ(run.report.value("result", ""), "problem");
}

TEST_F(KestrowCheckTest, TwoKestrowsAreAProblemAndTheLongestRunningIsTheOneLookedAt) {
  InstallChild(kGuiStandin);
  const Launcher first = Launcher::UnderTest();
  ASSERT_EQ(WaitForReports(1, StartUpDeadline()).size(), 1u);
  const Launcher second = Launcher::UnderTest();
  ASSERT_EQ(WaitForReports(1, StartUpDeadline()).size(), 1u);
  ASSERT_NE(second.Window(), nullptr);

  const CheckRun run = RunCheck(L"--json", CheckDeadline());
  ExpectCheck(run, kSomethingIsWrong,
              {{"kestrow-runs", "ok"}, {"one-kestrow", "problem"}, {"child-runs", "ok"}});
  EXPECT_EQ(run.Check("kestrow-runs").value("process", 0u), first.Pid());
  const std::string counted = run.Found("one-kestrow");
  EXPECT_NE(counted.find(std::to_string(first.Pid())), std::string::npos) << counted;
  EXPECT_NE(counted.find(std::to_string(second.Pid())), std::string::npos) << counted;
}

TEST_F(KestrowCheckTest, AKestrowThatDoesNotAnswerIsHung) {
  InstallChild(kGuiStandin);
  const Launcher launcher = Launcher::UnderTest();
  ASSERT_EQ(WaitForReports(1, StartUpDeadline()).size(), 1u);
  ASSERT_NE(launcher.Window(), nullptr);
  const SuspendedThreads hung(launcher.Pid());
  ASSERT_GT(hung.Count(), 0u);

  ExpectCheck(RunCheck(L"--json", CheckDeadline()), kSomethingIsWrong,
              {{"kestrow-runs", "ok"},
               {"kestrow-answers", "problem"},
               {"screen-size", "skipped"},
               {"child-runs", "ok"}});
}

// What is at C:\KDX\KDX.exe when Kestrow starts, and what the check says of each check then,
// --try-start included: Windows' own error, where it is sure.
struct ProgramRow {
  const char* name;
  void (*prepare)();
  Statuses statuses;
  std::optional<DWORD> startError;
  bool errorReport = false;  // Kestrow shows one as it starts
  bool childStarts = false;  // and ends at once
};
void PrintTo(const ProgramRow& row, std::ostream* out) {
  *out << row.name;
}

const ProgramRow kProgramRows[] = {
    {"NoFolder",
     [] { RemoveChildFolder(); },
     {{"program-folder", "problem"},
      {"program-file", "skipped"},
      {"child-runs", "problem"},
      {"try-start", "problem"}},
     std::nullopt,
     true},
    {"NoFile",
     [] { RemoveChildProgram(); },
     {{"program-folder", "ok"},
      {"program-file", "problem"},
      {"program-image", "skipped"},
      {"child-runs", "problem"},
      {"try-start", "problem"}},
     ERROR_FILE_NOT_FOUND},
    {"Garbage",
     [] { PutAtChildPath("This is no program.\r\n"); },
     {{"program-file", "ok"},
      {"program-image", "problem"},
      {"execution-level", "skipped"},
      {"child-runs", "problem"},
      {"try-start", "problem"}},
     kBadExeFormat},
    {"Empty",
     [] { PutAtChildPath(""); },
     {{"program-file", "ok"},
      {"program-image", "problem"},
      {"child-runs", "problem"},
      {"try-start", "problem"}},
     std::nullopt},
    {"AFolder",
     [] {
       RemoveChildProgram();
       ASSERT_TRUE(CreateDirectoryW(kChildPath, nullptr));
     },
     {{"program-file", "problem"},
      {"program-image", "skipped"},
      {"child-runs", "problem"},
      {"try-start", "problem"}},
     std::nullopt},
    {"AChildThatHasEnded",
     [] { InstallChild(kSelfEndingChildren[0].standin); },
     {{"program-image", "ok"}, {"child-runs", "problem"}, {"try-start", "ok"}},
     std::nullopt,
     false,
     true},
};

class KestrowCheckProgramTest : public LauncherFixture,
                                public ::testing::WithParamInterface<ProgramRow> {};
INSTANTIATE_TEST_SUITE_P(Programs, KestrowCheckProgramTest, ::testing::ValuesIn(kProgramRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(KestrowCheckProgramTest, KestrowRunsWithoutAChildAndTheCheckSaysWhy) {
  const ProgramRow& row = GetParam();
  InstallChild(kGuiStandin);
  row.prepare();
  const Launcher launcher = Launcher::UnderTest();
  if (row.errorReport)
    ASSERT_TRUE(
        WaitUntil([&] { return !MessageBoxesOf(launcher.Pid()).empty(); }, StartUpDeadline()));
  else
    ASSERT_NE(launcher.Window(), nullptr);
  // Once shown, the window has made its start, which failed; or its program has to end first.
  if (row.childStarts) {
    const auto child = FirstChild();
    ASSERT_TRUE(child);
    ASSERT_TRUE(ExitCodeAfter(child.get(), Within(5s)));
  }

  const CheckRun run = RunCheck(L"--json --try-start", CheckDeadline());
  Statuses statuses = row.statuses;
  statuses.insert(statuses.begin(), {{"kestrow-runs", "ok"}, {"kestrow-answers", "ok"}});
  ExpectCheck(run, kSomethingIsWrong, statuses);
  if (row.startError) {
    EXPECT_EQ(run.Check("try-start").value("error", 0u), *row.startError) << run.Found("try-start");
  }
  // A missing folder is the one failure Kestrow itself reports, and the check reads its report.
  if (row.errorReport) {
    EXPECT_NE(run.Found("kestrow-answers").find("error report"), std::string::npos)
        << run.Found("kestrow-answers");
    // Dismissed, so that Kestrow closes when the case ends.
    for (HWND box : MessageBoxesOf(launcher.Pid()))
      SendMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

// Kestrow shows the screen's size in physical pixels; so must the check read it, or at another
// DPI it would find a difference where there is none (its manifest makes it per-monitor aware).
TEST_F(KestrowCheckTest, AtOneHundredFortyFourDpiItComparesPhysicalPixelsAsKestrowShowsThem) {
  SKIP_IF(tests::SessionDpiIsNot144, ScopedSystemDpi::Unavailable(144));
  InstallChild(kGuiStandin);
  const ScopedSystemDpi dpi(144);
  const Launcher launcher = Launcher::UnderTest();
  ASSERT_EQ(WaitForReports(1, StartUpDeadline()).size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return FieldsShow(launcher, InitialScreenSize()); }, Within(5s)));

  const CheckRun run = RunCheck(L"--json", CheckDeadline());
  ExpectCheck(run, kAllIsWell, {{"screen-size", "ok"}});
  EXPECT_EQ(run.Found("screen-size").find("had not looked yet"), std::string::npos)
      << run.Found("screen-size");
}

class KestrowCheckScreenTest : public LauncherFixture {
 protected:
  KestrowCheckScreenTest() : LauncherFixture({.standin = kGuiStandin, .otherScreenSizes = 1}) {}
};

TEST_F(KestrowCheckScreenTest, ASizeNotYetPolledIsWaitedForAndThenAllIsWell) {
  const Launcher launcher = Launcher::UnderTest();
  ASSERT_TRUE(FirstChild());
  const ScreenSize changed = OtherScreenSizes().front();
  // Kestrow takes the change up at a tick; changed back right after it, the screen differs from
  // what Kestrow shows until its next tick, about a period later.
  ASSERT_TRUE(ChangeScreenSize(launcher, changed));
  ASSERT_TRUE(WaitUntil([&] { return FieldsShow(launcher, changed); }, TickDeadline()));
  ASSERT_TRUE(WaitForReports(2, ChildStartDeadline()).size() == 2);
  ASSERT_TRUE(SetScreenSize(InitialScreenSize()));

  const CheckRun run = RunCheck(L"--json", CheckDeadline());
  ExpectCheck(run, kAllIsWell, {{"screen-size", "ok"}, {"child-runs", "ok"}});
  const std::string found = run.Found("screen-size");
  EXPECT_NE(found.find("had not looked yet"), std::string::npos) << found;
  EXPECT_TRUE(FieldsShow(launcher, InitialScreenSize()));
}

TEST_F(KestrowCheckTest, TryStartStartsTheProgramAsKestrowDoesAndLeavesItNotRunning) {
  InstallChild(kGuiStandin);
  const Launcher launcher = Launcher::UnderTest();
  const auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);

  const CheckRun run = RunCheck(L"--json --try-start", CheckDeadline());
  ExpectCheck(run, kAllIsWell, {{"try-start", "ok"}, {"child-runs", "ok"}});
  const DWORD tried = run.Check("try-start").value("process", 0u);
  ASSERT_NE(tried, 0u);
  EXPECT_NE(tried, reports[0].pid);
  // Ended before it could report: none of its code ran, and it is gone.
  EXPECT_EQ(ReportedPids(), std::vector<DWORD>{reports[0].pid});
  const forms::UniqueHandle process = OpenForExitCode(tried);
  EXPECT_TRUE(!process || ExitCodeAfter(process.get(), 0s)) << "process " << tried << " runs";
}

// Windows starts a program whose manifest asks for elevation only for a user whose programs run
// elevated; for any other, CreateProcessW fails with 740, and so does Kestrow's start of it.
TEST_F(KestrowCheckTest, AProgramThatAsksForElevationStartsOnlyWhereThisUserRunsElevated) {
  InstallChild(kGuiStandin);
  ReplaceManifest(kChildPath,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
                  "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security>"
                  "<requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\" "
                  "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>\n");
  const bool elevated = tests::Facts().elevated;
  const Launcher launcher = Launcher::UnderTest();
  ASSERT_NE(launcher.Window(), nullptr);

  const CheckRun run = RunCheck(L"--json --try-start", CheckDeadline());
  ASSERT_TRUE(run.IsJson()) << Described(run);
  EXPECT_EQ(run.Status("execution-level"), elevated ? "note" : "problem")
      << run.Found("execution-level");
  if (elevated) {
    EXPECT_EQ(run.Status("try-start"), "ok") << run.Found("try-start");
  } else {
    TodoIf(tests::WineElevatesWithoutAsking)
            .Expect(run.Status("try-start") == "problem" &&
                    run.Check("try-start").value("error", 0u) == kElevationRequired)
        << run.Found("try-start");
  }
}

}  // namespace
}  // namespace e2e
