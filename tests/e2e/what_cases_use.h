#pragma once

// What an end-to-end case uses, gathered in one header that a case's file includes alone. A case
// drives the real Kestrow.exe of its bed from outside, with a stand-in program as its child.
//
// Its fixture, which says once what the case needs (launcher_fixtures.h):
//   LauncherFixture({.standin = kGuiStandin, .childBits = ..., .otherScreenSizes = 1,
//                    .otherHeightAtInitialWidth = ...})
//   puts the stand-in at C:\KDX\KDX.exe before the case; where the bed lacks what the case needs,
//   the case is skipped as the bed expects, before it begins. WithChildOfEachBitness runs a case
//   with a 64-bit child and with a 32-bit one (ChildBits()).
// The stand-ins (standins.h): kGuiStandin, the child of every case that changes the screen's size;
//   kConsoleStandin; kParentStandin, which starts a child of its own; kSelfEndingChildren, which
//   end on their own. InstallChild(name, bits) puts one in place during a case;
//   RemoveChildProgram() and RemoveChildFolder() take it, or its folder, away.
// The exe under test (launcher.h): Launcher::UnderTest() starts the bed's Kestrow.exe in a job
//   that ends with it and all it started; launcher.Window(), FieldTexts(), FieldsShow(launcher,
//   size); CloseAsUser(), which closes its window as a user does; ExitCode(timeout), its own, or
//   nothing while it runs; Running().
// The screen (screen.h, launcher.h): InitialScreenSize(), at which every case starts; the other
//   sizes the adapter lists, OtherScreenSizes() and OtherHeightAtInitialWidth();
//   ChangeScreenSize(launcher, size), which waits for the launcher to start up first.
// The children (standins.h, processes.h): each child reports when it starts, and the reports count
//   up from the launcher's start, in the order the children started: WaitForReports(count,
//   timeout), Reports(). FirstChild() waits for the first and opens it, OpenForExitCode(report.pid)
//   opens any; ExitCodeAfter(child.get(), timeout) is then 1 for a child the launcher ended, and
//   nothing while it runs.
// Time (waiting.h): WaitUntil(done, timeout); for what must happen, StartUpDeadline(), by which
//   the launcher and its first child have started; TickDeadline(), by which a tick has seen a
//   change (the launcher looks every 10 s); ChildStartDeadline(), by which a child started after
//   it has reported; RestartDeadline(), both; Within(5s), any other wait, each stretched with the
//   case's pace. For what must not happen, kPastTheNextTick or plain seconds, never stretched.
// Its bed's skips and todos (tests/support/differences.h): SKIP_IF(difference[, observation]) and
//   TodoIf(difference).Expect(check), for what a bed cannot show or gets wrong.
// Other processes' windows, the exe's resources, the system DPI (other_windows.h, resources.h,
//   system_dpi.h): MessageBoxesOf(launcher.Pid()), the error reports it shows; copies of the exe
//   with other resources, ReplaceManifest(kChildPath, manifest) for the child; another system DPI.
// The health check (kestrow_check.h, which a case includes itself: it brings a JSON parser):
//   RunCheck(L"--json", CheckDeadline()) runs the bed's KestrowCheck.exe as an agent does, and
//   gives its exit code, its output and the status of each check by its id.

#include "launcher.h"
#include "launcher_fixtures.h"
#include "other_windows.h"
#include "processes.h"
#include "resources.h"
#include "screen.h"
#include "standins.h"
#include "system_dpi.h"
#include "tests/support/differences.h"
#include "waiting.h"

namespace e2e {

using tests::TodoIf;

}  // namespace e2e
