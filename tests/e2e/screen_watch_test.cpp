// The screen watch, with real changes of the primary screen's size made in this desktop.
// The children here are GUI programs: a console that lives across a display change makes Wine 8's
// server crash when it is later ended.

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

class ScreenWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetScreenSize(1920, 1080));
    InstallChild(L"standin_gui_child.exe");
  }
  void TearDown() override { SetScreenSize(1920, 1080); }

  // Waits for the launcher's first child, and opens it to read its exit code later.
  static forms::UniqueHandle FirstChild() {
    const auto reports = WaitForReports(1, Within(10s));
    if (reports.size() != 1)
      return {};
    return OpenForExitCode(reports[0].pid);
  }

  static bool FieldsShow(const Launcher& launcher, const wchar_t* width, const wchar_t* height) {
    const auto texts = launcher.FieldTexts();
    return texts.size() == 3 && texts[0] == width && texts[1] == height;
  }
};

TEST_F(ScreenWatchTest, AChangedSizeIsShownAndTheChildIsStartedAfreshOnce) {
  struct Change {
    int width, height;
    const wchar_t *widthText, *heightText;
  };
  // A new width; and the height alone.
  for (const Change change : {Change{1280, 1024, L"1280", L"1024"},  //
                              Change{1920, 1200, L"1920", L"1200"}}) {
    SCOPED_TRACE(change.widthText + std::wstring(L"x") + change.heightText);
    ASSERT_TRUE(SetScreenSize(1920, 1080));
    const Launcher launcher;
    const auto firstChild = FirstChild();
    ASSERT_TRUE(firstChild);

    ASSERT_TRUE(SetScreenSize(change.width, change.height));
    EXPECT_TRUE(WaitUntil([&] { return FieldsShow(launcher, change.widthText, change.heightText); },
                          TickDeadline()));
    const auto reports = WaitForReports(2, Within(5s));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(ExitCodeAfter(firstChild.get(), Within(5s)), 1u);
    // Started exactly as the first one was.
    EXPECT_EQ(reports[1].commandLine, reports[0].commandLine);
    EXPECT_EQ(reports[1].directory, reports[0].directory);
    EXPECT_EQ(reports[1].startFlags, reports[0].startFlags);
    EXPECT_EQ(reports[1].showWindow, reports[0].showWindow);
    EXPECT_EQ(reports[1].screen,
              std::to_wstring(change.width) + L"x" + std::to_wstring(change.height));

    // Acted on once: the next tick finds the recorded size unchanged.
    EXPECT_FALSE(WaitUntil([] { return Reports().size() > 2; }, TickDeadline()));
  }
}

TEST_F(ScreenWatchTest, ASizeChangedAndChangedBackBetweenTicksChangesNothing) {
  const Launcher launcher;
  const auto firstChild = FirstChild();
  ASSERT_TRUE(firstChild);

  ASSERT_TRUE(SetScreenSize(1280, 1024));
  ASSERT_TRUE(SetScreenSize(1920, 1080));

  // Past the first tick: still the first child, still the first size.
  EXPECT_FALSE(WaitUntil([] { return Reports().size() > 1; }, TickDeadline()));
  EXPECT_EQ(ExitCodeAfter(firstChild.get(), 0s), std::nullopt);
  EXPECT_TRUE(FieldsShow(launcher, L"1920", L"1080"));
}

TEST_F(ScreenWatchTest, AChildThatExitedIsStartedAgainOnlyAtTheNextChange) {
  for (const SelfEndingChild& ending : kSelfEndingChildren) {
    SCOPED_TRACE(ending.standin);
    ASSERT_TRUE(SetScreenSize(1920, 1080));
    InstallChild(ending.standin);
    const Launcher launcher;
    const auto firstChild = FirstChild();
    ASSERT_TRUE(firstChild);
    ASSERT_EQ(ExitCodeAfter(firstChild.get(), Within(5s)), ending.exitCode);

    EXPECT_FALSE(WaitUntil([] { return Reports().size() > 1; }, TickDeadline()));

    ASSERT_TRUE(SetScreenSize(1280, 1024));
    EXPECT_EQ(WaitForReports(2, TickDeadline()).size(), 2u);
    EXPECT_FALSE(WaitUntil([] { return Reports().size() > 2; }, Within(2s)));
    // Ending a child that has gone changes nothing.
    EXPECT_EQ(ExitCodeAfter(firstChild.get(), 0s), ending.exitCode);
    EXPECT_TRUE(launcher.Running());
    EXPECT_TRUE(MessageBoxesOf(launcher.Pid()).empty());
  }
}

TEST_F(ScreenWatchTest, AFolderMissingAtAChangeIsReportedOnceAndNotRetriedWhileTheSizeStays) {
  // A folder that is the launcher's current directory cannot be removed, so it is missing from
  // the start: one report then, and one for the change.
  RemoveChildFolder();
  const Launcher launcher;
  std::vector<HWND> boxes;
  const auto reportShown = [&] { return !(boxes = MessageBoxesOf(launcher.Pid())).empty(); };
  ASSERT_TRUE(WaitUntil(reportShown, 10s));
  SendMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  ASSERT_NE(launcher.Window(), nullptr);

  ASSERT_TRUE(SetScreenSize(1280, 1024));
  ASSERT_TRUE(WaitUntil(reportShown, TickDeadline()));
  EXPECT_TRUE(FieldsShow(launcher, L"1280", L"1024"));

  // The ticks go on while the report is open, and find nothing new to do.
  EXPECT_FALSE(
      WaitUntil([&] { return MessageBoxesOf(launcher.Pid()).size() > 1; }, TickDeadline()));
  SendMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  EXPECT_FALSE(WaitUntil(reportShown, TickDeadline()));
  EXPECT_TRUE(launcher.Running());
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace e2e
