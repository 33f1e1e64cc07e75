// The screen watch, with real changes of the primary screen's size made in this session, to sizes
// the display adapter lists. The children here are GUI programs: a console that lives across a
// display change makes Wine 8's server crash when it is later ended.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "forms/exceptions.h"
#include "what_cases_use.h"

namespace e2e {
namespace {

using Size = ScreenSize;

class ScreenWatchTest : public LauncherFixture {
 protected:
  ScreenWatchTest() : LauncherFixture({.standin = kGuiStandin, .otherScreenSizes = 1}) {}
};

// How the size changes: to a new width, or to another height alone at the same width.
enum class Change { NewWidth, HeightAlone };

class ScreenWatchWithChildTest : public LauncherFixture,
                                 public ::testing::WithParamInterface<std::tuple<Bits, Change>> {
 protected:
  ScreenWatchWithChildTest()
      : LauncherFixture(
            {.standin = kGuiStandin,
             .childBits = std::get<Bits>(GetParam()),
             .otherScreenSizes = 1,
             .otherHeightAtInitialWidth = std::get<Change>(GetParam()) == Change::HeightAlone}) {}
  Size Changed() const {
    return std::get<Change>(GetParam()) == Change::NewWidth ? OtherScreenSizes().front()
                                                            : *OtherHeightAtInitialWidth();
  }
};
INSTANTIATE_TEST_SUITE_P(
    OfEachBitness, ScreenWatchWithChildTest,
    ::testing::Combine(kChildBitnesses, ::testing::Values(Change::NewWidth, Change::HeightAlone)),
    [](const auto& info) {
      return BitnessName({std::get<Bits>(info.param), info.index}) +
             (std::get<Change>(info.param) == Change::NewWidth ? "NewWidth" : "HeightAlone");
    });

TEST_P(ScreenWatchWithChildTest, AChangedSizeIsShownAndTheChildIsStartedAfreshOnce) {
  const Size change = Changed();
  SCOPED_TRACE(forms::WideToUtf8(Text(change)));
  const Launcher launcher = Launcher::UnderTest();
  const auto firstChild = FirstChild();
  ASSERT_TRUE(firstChild);

  ASSERT_TRUE(ChangeScreenSize(launcher, change));
  EXPECT_TRUE(WaitUntil([&] { return FieldsShow(launcher, change); }, TickDeadline()));
  const auto reports = WaitForReports(2, ChildStartDeadline());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(ExitCodeAfter(firstChild.get(), Within(5s)), 1u);
  // Started exactly as the first one was.
  EXPECT_EQ(reports[1].commandLine, reports[0].commandLine);
  EXPECT_EQ(reports[1].directory, reports[0].directory);
  EXPECT_EQ(reports[1].startFlags, reports[0].startFlags);
  EXPECT_EQ(reports[1].showWindow, reports[0].showWindow);
  EXPECT_EQ(reports[1].screen, Text(change));

  // Acted on once: the next tick finds the recorded size unchanged.
  EXPECT_FALSE(WaitUntil([] { return Reports().size() > 2; }, kPastTheNextTick));
}

// There and back again with a GUI child: the return to the size Kestrow began with is a change
// too, acted on like the first, from the size the last tick recorded.
TEST_F(ScreenWatchTest, AChangeAndAChangeBackEachRestartTheChildAndTheWindowShowsTheLastSize) {
  const Launcher launcher = Launcher::UnderTest();
  auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);
  const Size changes[] = {OtherScreenSizes().front(), InitialScreenSize()};
  for (const Size size : changes) {
    SCOPED_TRACE(forms::WideToUtf8(Text(size)));
    const auto oldChild = OpenForExitCode(reports.back().pid);
    ASSERT_TRUE(oldChild);
    ASSERT_TRUE(ChangeScreenSize(launcher, size));
    EXPECT_TRUE(WaitUntil([&] { return FieldsShow(launcher, size); }, TickDeadline()));
    const std::size_t started = reports.size() + 1;
    reports = WaitForReports(started, ChildStartDeadline());
    ASSERT_EQ(reports.size(), started);
    EXPECT_EQ(ExitCodeAfter(oldChild.get(), Within(5s)), 1u);
    EXPECT_EQ(reports.back().screen, Text(size));
    EXPECT_EQ(reports.back().commandLine, reports.front().commandLine);
  }

  // Past the next tick: the size it ended on is kept, shown, and its child alone runs.
  EXPECT_FALSE(WaitUntil([&] { return Reports().size() > reports.size(); }, kPastTheNextTick));
  EXPECT_TRUE(FieldsShow(launcher, InitialScreenSize()));
  const auto lastChild = OpenForExitCode(reports.back().pid);
  ASSERT_TRUE(lastChild);
  EXPECT_EQ(ExitCodeAfter(lastChild.get(), 0s), std::nullopt);
}

TEST_F(ScreenWatchTest, AConsoleChildIsStartedAfreshInANewConsoleAtEachChange) {
  SKIP_IF(tests::Wine8ConsoleServerCrash);
  InstallChild(kConsoleStandin);
  const Launcher launcher = Launcher::UnderTest();
  auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_TRUE(reports[0].console);
  // There and back again.
  const Size changes[] = {OtherScreenSizes().front(), InitialScreenSize()};
  for (const Size size : changes) {
    SCOPED_TRACE(forms::WideToUtf8(Text(size)));
    const ChildReport old = reports.back();
    const auto oldChild = OpenForExitCode(old.pid);
    ASSERT_TRUE(oldChild);
    ASSERT_TRUE(ChangeScreenSize(launcher, size));
    reports = WaitForReports(reports.size() + 1, RestartDeadline());
    EXPECT_EQ(ExitCodeAfter(oldChild.get(), Within(5s)), 1u);
    ASSERT_TRUE(reports.back().console);
    EXPECT_NE(reports.back().consoleWindow, old.consoleWindow);
    // Exactly one child runs: the new one.
    EXPECT_FALSE(WaitUntil([&] { return Reports().size() > reports.size(); }, 2s));
    std::size_t running = 0;
    for (const ChildReport& report : reports) {
      const auto child = OpenForExitCode(report.pid);
      running += child && !ExitCodeAfter(child.get(), 0s) ? 1 : 0;
    }
    EXPECT_EQ(running, 1u);
  }
}

TEST_F(ScreenWatchTest, ChangesMadeRightAfterATickAreActedOnAtTheNextByTheSizeTheyEndOn) {
  SKIP_IF(tests::FewScreenModes, TooFewScreenSizes(2));
  // The size a tick has just recorded; the changes after it take a fraction of the period, among
  // the other sizes the adapter lists.
  const Size kRecorded = OtherScreenSizes().front();
  std::vector<Size> others(OtherScreenSizes().begin() + 1, OtherScreenSizes().end());
  others.push_back(InitialScreenSize());
  // Ten changes, which end on a new size or on the recorded one.
  std::vector<Size> flapping;
  for (std::size_t i = 0; i < 9; ++i)
    flapping.push_back(others[i % others.size()]);
  const Size newSize = others[9 % others.size()];
  const auto endingOn = [&](Size last) {
    std::vector<Size> changes = flapping;
    changes.push_back(last);
    return changes;
  };
  struct Row {
    const char* name;
    std::vector<Size> changes;
  };
  const Row rows[] = {
      {"changed and changed back", {others.front(), kRecorded}},
      {"ten changes that end on a new size", endingOn(newSize)},
      {"ten changes that end on the recorded size", endingOn(kRecorded)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(RestoreInitialScreenSize());
    const Launcher launcher = Launcher::UnderTest();
    ASSERT_TRUE(FirstChild());
    ASSERT_TRUE(ChangeScreenSize(launcher, kRecorded));
    ASSERT_TRUE(WaitUntil([&] { return FieldsShow(launcher, kRecorded); }, TickDeadline()));
    // Right after that tick, once its child has started: Wine may lose a change made while a
    // program starts up.
    const auto reports = WaitForReports(2, ChildStartDeadline());
    ASSERT_EQ(reports.size(), 2u);
    const auto child = OpenForExitCode(reports[1].pid);

    for (const Size size : row.changes)
      ASSERT_TRUE(ChangeScreenSize(launcher, size));
    const Size last = row.changes.back();
    if (last == kRecorded) {
      // Past the next tick: still that child, still that size.
      EXPECT_FALSE(WaitUntil([] { return Reports().size() > 2; }, kPastTheNextTick));
      EXPECT_EQ(ExitCodeAfter(child.get(), 0s), std::nullopt);
      EXPECT_TRUE(FieldsShow(launcher, kRecorded));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return FieldsShow(launcher, last); }, TickDeadline()));
      EXPECT_EQ(WaitForReports(3, ChildStartDeadline()).size(), 3u);
      EXPECT_EQ(ExitCodeAfter(child.get(), Within(5s)), 1u);
      EXPECT_FALSE(WaitUntil([] { return Reports().size() > 3; }, 2s));
    }
  }
}

TEST_F(ScreenWatchTest, AChildThatExitedIsStartedAgainOnlyAtTheNextChange) {
  for (const SelfEndingChild& ending : kSelfEndingChildren) {
    SCOPED_TRACE(ending.standin);
    ASSERT_TRUE(RestoreInitialScreenSize());
    InstallChild(ending.standin);
    const Launcher launcher = Launcher::UnderTest();
    const auto firstChild = FirstChild();
    ASSERT_TRUE(firstChild);
    ASSERT_EQ(ExitCodeAfter(firstChild.get(), Within(5s)), ending.exitCode);

    EXPECT_FALSE(WaitUntil([] { return Reports().size() > 1; }, kPastTheNextTick));

    ASSERT_TRUE(ChangeScreenSize(launcher, OtherScreenSizes().front()));
    EXPECT_EQ(WaitForReports(2, RestartDeadline()).size(), 2u);
    EXPECT_FALSE(WaitUntil([] { return Reports().size() > 2; }, 2s));
    // Ending a child that has gone changes nothing.
    EXPECT_EQ(ExitCodeAfter(firstChild.get(), 0s), ending.exitCode);
    EXPECT_TRUE(launcher.Running());
    EXPECT_TRUE(MessageBoxesOf(launcher.Pid()).empty());
  }
}

TEST_F(ScreenWatchTest, AProgramReplacedByWhatCannotRunIsEndedAndNothingStartsTillOneIsBack) {
  const Launcher launcher = Launcher::UnderTest();
  auto child = FirstChild();
  ASSERT_TRUE(child);
  // A running program's file can be moved aside, not removed or written over.
  const std::wstring aside = std::wstring(kChildFolder) + L"\\KDX-before.exe";
  ASSERT_TRUE(MoveFileExW(kChildPath, aside.c_str(), 0));

  struct Broken {
    const char* what;
    bool (*put)();
  };
  const Broken kBroken[] = {
      // No "MZ", no "#!", and no execute bit, so no loader, Wine's or the system's, takes it.
      {"a file that is not a program",
       [] {
         const std::string text = "Not a program.\r\n";
         const forms::UniqueHandle file(CreateFileW(kChildPath, GENERIC_WRITE, 0, nullptr,
                                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
         DWORD written = 0;
         return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                                  &written, nullptr);
       }},
      {"a folder", [] { return DeleteFileW(kChildPath) && CreateDirectoryW(kChildPath, nullptr); }},
  };
  // Away, back, and away again.
  const Size kChanges[] = {OtherScreenSizes().front(), InitialScreenSize(),
                           OtherScreenSizes().front()};
  const auto startedOrReported = [&] {
    return Reports().size() > 1 || !MessageBoxesOf(launcher.Pid()).empty();
  };
  for (std::size_t i = 0; i < std::size(kBroken); ++i) {
    SCOPED_TRACE(kBroken[i].what);
    ASSERT_TRUE(kBroken[i].put());
    ASSERT_TRUE(ChangeScreenSize(launcher, kChanges[i]));
    ASSERT_TRUE(WaitUntil([&] { return FieldsShow(launcher, kChanges[i]); }, TickDeadline()));
    if (child) {
      EXPECT_EQ(ExitCodeAfter(child.get(), Within(5s)), 1u);
      child.reset();
    }
    EXPECT_FALSE(WaitUntil(startedOrReported, 2s));
  }

  ASSERT_TRUE(RemoveDirectoryW(kChildPath));
  InstallChild(kGuiStandin);
  ASSERT_TRUE(ChangeScreenSize(launcher, kChanges[2]));
  EXPECT_EQ(WaitForReports(2, RestartDeadline()).size(), 2u);
  EXPECT_FALSE(WaitUntil([] { return Reports().size() > 2; }, 2s));
  EXPECT_TRUE(launcher.Running());
  EXPECT_TRUE(MessageBoxesOf(launcher.Pid()).empty());
  EXPECT_TRUE(DeleteFileW(aside.c_str()));  // a later test removes the folder
}

TEST_F(ScreenWatchTest, AChildsOwnChildRunsOnWhenTheChildIsEnded) {
  InstallChild(kParentStandin);
  const Launcher launcher = Launcher::UnderTest();
  const auto reports = WaitForReports(2, StartUpDeadline());
  ASSERT_EQ(reports.size(), 2u);
  // The child is started with its path alone; its own child, with an argument.
  const bool childFirst = reports[0].commandLine == kChildPath;
  const auto child = OpenForExitCode(reports[childFirst ? 0 : 1].pid);
  const auto grandchild = OpenForExitCode(reports[childFirst ? 1 : 0].pid);
  ASSERT_TRUE(child);
  ASSERT_TRUE(grandchild);

  ASSERT_TRUE(ChangeScreenSize(launcher, OtherScreenSizes().front()));
  EXPECT_EQ(ExitCodeAfter(child.get(), TickDeadline()), 1u);
  // The new child starts one of its own too.
  EXPECT_EQ(WaitForReports(4, ChildStartDeadline()).size(), 4u);
  EXPECT_EQ(ExitCodeAfter(grandchild.get(), 0s), std::nullopt);
  EXPECT_TRUE(launcher.Running());
  EXPECT_TRUE(MessageBoxesOf(launcher.Pid()).empty());
}

TEST_F(ScreenWatchTest, AFolderMissingAtAChangeIsReportedOnceAndNotRetriedWhileTheSizeStays) {
  // A folder that is the launcher's current directory cannot be removed, so it is missing from
  // the start: one report then, and one for the change.
  RemoveChildFolder();
  const Launcher launcher = Launcher::UnderTest();
  std::vector<HWND> boxes;
  const auto reportShown = [&] { return !(boxes = MessageBoxesOf(launcher.Pid())).empty(); };
  ASSERT_TRUE(WaitUntil(reportShown, StartUpDeadline()));
  SendMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  ASSERT_NE(launcher.Window(), nullptr);

  ASSERT_TRUE(ChangeScreenSize(launcher, OtherScreenSizes().front()));
  ASSERT_TRUE(WaitUntil(reportShown, TickDeadline()));
  EXPECT_TRUE(FieldsShow(launcher, OtherScreenSizes().front()));

  // The ticks go on while the report is open, and find nothing new to do.
  EXPECT_FALSE(
      WaitUntil([&] { return MessageBoxesOf(launcher.Pid()).size() > 1; }, kPastTheNextTick));
  SendMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  EXPECT_FALSE(WaitUntil(reportShown, kPastTheNextTick));
  EXPECT_TRUE(launcher.Running());
  EXPECT_TRUE(Reports().empty());
}

// The other half: the start that failed at a change is tried again at the next one, and starts the
// program once its folder is back.
TEST_F(ScreenWatchTest, AFolderMissingAtAChangeIsTriedAgainAtTheNextChange) {
  RemoveChildFolder();
  const Launcher launcher = Launcher::UnderTest();
  std::vector<HWND> boxes;
  const auto reportShown = [&] { return !(boxes = MessageBoxesOf(launcher.Pid())).empty(); };
  ASSERT_TRUE(WaitUntil(reportShown, StartUpDeadline()));
  SendMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(ChangeScreenSize(launcher, OtherScreenSizes().front()));
  ASSERT_TRUE(WaitUntil(reportShown, TickDeadline()));
  SendMessageW(boxes[0], WM_COMMAND, IDOK, 0);

  InstallChild(kGuiStandin);
  ASSERT_TRUE(ChangeScreenSize(launcher, InitialScreenSize()));
  EXPECT_EQ(WaitForReports(1, RestartDeadline()).size(), 1u);
  EXPECT_TRUE(FieldsShow(launcher, InitialScreenSize()));
  EXPECT_TRUE(MessageBoxesOf(launcher.Pid()).empty());
  EXPECT_TRUE(launcher.Running());
}

}  // namespace
}  // namespace e2e
