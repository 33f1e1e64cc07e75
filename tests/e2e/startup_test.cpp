// Start-up and closing, seen from outside the launcher as a user and the child see them.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "forms/exceptions.h"
#include "what_cases_use.h"
#include "window_geometry.h"

#include <commctrl.h>  // after windows.h

namespace e2e {
namespace {

class StartupTest : public LauncherFixture {};

std::vector<std::wstring> FieldTextsAtStart() {
  const ScreenSize screen = InitialScreenSize();
  return {std::to_wstring(screen.width), std::to_wstring(screen.height), kChildPath};
}

class StartupWithChildTest : public WithChildOfEachBitness {};
INSTANTIATE_TEST_SUITE_P(OfEachBitness, StartupWithChildTest, kChildBitnesses, BitnessName);

TEST_P(StartupWithChildTest, ShowsScreenSizeMinimizedAndStartsChildInItsFolderWithItsOwnConsole) {
  InstallChild(kConsoleStandin, ChildBits());
  const Launcher launcher = Launcher::UnderTest();
  const HWND window = launcher.Window();
  ASSERT_NE(window, nullptr);

  EXPECT_EQ(TextOf(window), L"Halvane");
  EXPECT_TRUE(IsIconic(window));
  // Its own taskbar button: an unowned window that asks for one.
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_EQ(launcher.FieldTexts(), FieldTextsAtStart());
  for (HWND edit : launcher.Edits())
    EXPECT_FALSE(IsWindowEnabled(edit));

  const auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].commandLine, kChildPath);
  EXPECT_EQ(reports[0].directory, kChildFolder);  // Windows drops the trailing backslash
  EXPECT_NE(reports[0].startFlags & STARTF_USESHOWWINDOW, 0u);
  EXPECT_EQ(reports[0].showWindow, static_cast<DWORD>(SW_SHOWNORMAL));
  EXPECT_TRUE(reports[0].console);
}

TEST_F(StartupTest, RestoredAtNinetySixDpiTheWindowStandsWhereItsDescriptionPutsIt) {
  SKIP_IF(tests::SessionDpiIsNot96, ScopedSystemDpi::Unavailable(USER_DEFAULT_SCREEN_DPI));
  InstallChild(kGuiStandin);
  const ScopedSystemDpi dpi(USER_DEFAULT_SCREEN_DPI);
  const Launcher launcher = Launcher::UnderTest();
  const HWND window = launcher.Window();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsIconic(window); }, Within(5s)));
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.top, 0);
  const auto edits = launcher.Edits();
  ASSERT_EQ(edits.size(), 3u);
  ExpectLaidOut(window, edits, kGeometryAt96Dpi);
}

TEST_F(StartupTest, AtOneHundredFortyFourDpiTheWindowAndItsControlsAreScaled) {
  SKIP_IF(tests::SessionDpiIsNot144, ScopedSystemDpi::Unavailable(144));
  InstallChild(kConsoleStandin);
  const ScopedSystemDpi dpi(144);
  const Launcher launcher = Launcher::UnderTest();
  const HWND window = launcher.Window();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsIconic(window); }, Within(5s)));

  const auto edits = launcher.Edits();
  ASSERT_EQ(edits.size(), 3u);
  ExpectLaidOut(window, {edits[0]}, kGeometryAt144Dpi);
}

// Whether `edit`, in the launcher's process, takes a cue banner: only the version 6 edit control
// does; the system's older one leaves the message to DefWindowProc, which answers FALSE. The text
// must be in the launcher's memory, since messages above WM_USER cross as they are: it is the key
// that opens the exe's version information, "VS_VERSION_INFO", in the image the launcher runs.
bool TakesACueBanner(HWND edit) {
  const auto image = static_cast<ULONG_PTR>(GetWindowLongPtrW(edit, GWLP_HINSTANCE));
  const ULONG_PTR key =
      image + LauncherResourceAddress(RT_VERSION, MAKEINTRESOURCEW(1)) + offsetof(VersionKey, key);
  return SendMessageW(edit, EM_SETCUEBANNER, FALSE, static_cast<LPARAM>(key)) != FALSE;
}

TEST_F(StartupTest, TheEditsAreTheVersionSixControlsTheManifestAsksFor) {
  InstallChild(kGuiStandin);
  const Launcher launcher = Launcher::UnderTest();
  const auto edits = launcher.Edits();
  ASSERT_EQ(edits.size(), 3u);
  for (HWND edit : edits)
    EXPECT_TRUE(TakesACueBanner(edit));
}

// What a program unaware of DPI is told of a size at 144 DPI: scaled to 96.
ScreenSize ScaledFrom144Dpi(ScreenSize physical) {
  return {MulDiv(physical.width, USER_DEFAULT_SCREEN_DPI, 144),
          MulDiv(physical.height, USER_DEFAULT_SCREEN_DPI, 144)};
}

// The launcher's manifest as built, and without its dpiAware element: then the launcher is unaware
// of DPI, and Windows tells it every size scaled to 96 DPI.
struct ManifestRow {
  const char* name;
  bool asBuilt;
};
constexpr ManifestRow kManifestRows[] = {{"AsBuilt", true}, {"WithoutDpiAware", false}};
void PrintTo(const ManifestRow& row, std::ostream* out) {
  *out << row.name;
}

class ManifestDpiTest : public LauncherFixture,
                        public ::testing::WithParamInterface<ManifestRow> {};
INSTANTIATE_TEST_SUITE_P(Manifests, ManifestDpiTest, ::testing::ValuesIn(kManifestRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ManifestDpiTest, AtOneHundredFortyFourDpiTheFieldsShowPhysicalPixelsAsTheManifestDeclares) {
  SKIP_IF(tests::SessionDpiIsNot144, ScopedSystemDpi::Unavailable(144));
  SKIP_IF(tests::FewScreenModes, TooFewScreenSizes(1));
  const ManifestRow& row = GetParam();
  // (A GUI child: a console living across a display change makes Wine 8's server crash.)
  std::string manifest = LauncherManifest();
  if (!row.asBuilt) {
    const auto element = manifest.find("<dpiAware");
    const auto elementEnd = manifest.find("</dpiAware>");
    ASSERT_NE(element, std::string::npos);
    ASSERT_NE(elementEnd, std::string::npos);
    manifest.erase(element, elementEnd + std::strlen("</dpiAware>") - element);
  }
  const ScreenSize initial = InitialScreenSize(), changed = OtherScreenSizes().front();
  const ScreenSize atStart = row.asBuilt ? initial : ScaledFrom144Dpi(initial);
  const ScreenSize afterChange = row.asBuilt ? changed : ScaledFrom144Dpi(changed);
  InstallChild(kGuiStandin);
  // Where Wine makes every process aware, the copy without dpiAware shows physical pixels too.
  const auto scaled = TodoIf(tests::Wine8MakesEveryProcessPerMonitorAware, !row.asBuilt);
  const ScopedSystemDpi dpi(144);
  const Launcher launcher = row.asBuilt
                                ? Launcher::UnderTest()
                                : Launcher::Of(CopyLauncherWithManifest(L"manifests", manifest));
  ASSERT_NE(launcher.Window(), nullptr);
  scaled.Expect(WaitUntil([&] { return FieldsShow(launcher, atStart); }, Within(5s)))
      << "at the start the fields show " << forms::WideToUtf8(launcher.FieldTexts().at(0));
  // Once the child has started: Wine may lose a change made while a program starts up.
  ASSERT_EQ(WaitForReports(1, StartUpDeadline()).size(), 1u);
  ASSERT_TRUE(ChangeScreenSize(launcher, changed));
  scaled.Expect(WaitUntil([&] { return FieldsShow(launcher, afterChange); }, TickDeadline()))
      << "after the change the fields show " << forms::WideToUtf8(launcher.FieldTexts().at(0));
  EXPECT_EQ(WaitForReports(2, ChildStartDeadline()).size(), 2u);
}

TEST_P(StartupWithChildTest, ClosingTheWindowEndsTheRunningChildWithExitCodeOne) {
  InstallChild(kConsoleStandin, ChildBits());
  const Launcher launcher = Launcher::UnderTest();
  const auto reports = WaitForReports(1, StartUpDeadline());
  ASSERT_EQ(reports.size(), 1u);
  const auto child = OpenForExitCode(reports[0].pid);
  ASSERT_TRUE(child);
  ASSERT_NE(launcher.Window(), nullptr);

  launcher.CloseAsUser();
  EXPECT_EQ(launcher.ExitCode(Within(5s)), 0u);
  EXPECT_EQ(ExitCodeAfter(child.get(), Within(5s)), 1u);
}

TEST_F(StartupTest, ClosingAfterTheChildExitedOnItsOwnJustEnds) {
  for (const SelfEndingChild& ending : kSelfEndingChildren) {
    SCOPED_TRACE(ending.standin);
    InstallChild(ending.standin);
    const Launcher launcher = Launcher::UnderTest();
    const auto reports = WaitForReports(1, StartUpDeadline());
    ASSERT_EQ(reports.size(), 1u);
    const auto child = OpenForExitCode(reports[0].pid);
    ASSERT_TRUE(child);
    ASSERT_EQ(ExitCodeAfter(child.get(), Within(5s)), ending.exitCode);
    ASSERT_NE(launcher.Window(), nullptr);
    EXPECT_TRUE(MessageBoxesOf(launcher.Pid()).empty());

    launcher.CloseAsUser();
    EXPECT_EQ(launcher.ExitCode(Within(5s)), 0u);
    EXPECT_EQ(ExitCodeAfter(child.get(), 0s), ending.exitCode);
  }
}

TEST_F(StartupTest, MissingChildFolderIsReportedOnceAndTheLauncherRunsOnWithoutChild) {
  RemoveChildFolder();
  // The code Windows gives for this folder here; Wine and Windows differ.
  ASSERT_FALSE(SetCurrentDirectoryW(L"C:\\KDX\\"));
  const std::wstring expectedText = forms::SystemErrorText(GetLastError());
  const Launcher launcher = Launcher::UnderTest();

  std::vector<HWND> boxes;
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = MessageBoxesOf(launcher.Pid())).empty(); },
                        StartUpDeadline()));
  ASSERT_EQ(boxes.size(), 1u);
  const HWND box = boxes[0];
  EXPECT_EQ(TextOf(box), L"Kestrow");
  EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), expectedText);  // the box's message text
  // An icon (Wine tells another process no more about it; the error icon is asked for by name).
  EXPECT_TRUE(ShowsIcon(box));
  // Modal to the launcher's window: the window cannot be closed while the box is open.
  const HWND owner = GetWindow(box, GW_OWNER);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(TextOf(owner), L"Halvane");
  EXPECT_FALSE(IsWindowEnabled(owner));

  SendMessageW(box, WM_COMMAND, IDOK, 0);
  const HWND window = launcher.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(launcher.Running());
  EXPECT_TRUE(IsIconic(window));
  EXPECT_EQ(launcher.FieldTexts(), FieldTextsAtStart());
  EXPECT_FALSE(WaitUntil([&] { return !MessageBoxesOf(launcher.Pid()).empty(); }, 1s));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(StartupTest, MissingChildProgramStartsNothingAndSaysNothing) {
  RemoveChildProgram();
  const Launcher launcher = Launcher::UnderTest();
  ASSERT_NE(launcher.Window(), nullptr);
  EXPECT_FALSE(WaitUntil([&] { return !MessageBoxesOf(launcher.Pid()).empty(); }, 1s));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(launcher.FieldTexts(), FieldTextsAtStart());
}

TEST_F(StartupTest, ADamagedWindowDescriptionIsReportedAndEndsTheProgramBeforeAnythingShows) {
  InstallChild(kConsoleStandin);
  // A copy of Kestrow.exe whose window description has a property it does not know.
  const Launcher launcher = Launcher::Of(
      CopyLauncherWithDescription(L"damaged", "form THalvane\n  Colour = clBtnFace\n"));
  std::vector<HWND> boxes;
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = MessageBoxesOf(launcher.Pid())).empty(); },
                        StartUpDeadline()));
  EXPECT_EQ(TextOf(boxes[0]), L"Kestrow");
  EXPECT_NE(TextOf(GetDlgItem(boxes[0], 0xFFFF)).find(L"line 2"), std::wstring::npos);
  EXPECT_EQ(launcher.Window(0s), nullptr);

  SendMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  const auto exitCode = launcher.ExitCode(Within(5s));
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_NE(*exitCode, 0u);
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace e2e
