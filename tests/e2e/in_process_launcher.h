#pragma once

// The real launcher window built in the test process, with the exe's own resources, as the
// program block builds it: the application's start, then the window, whose creation starts the
// first child (a GUI stand-in). So what the window and the application do can be looked at and
// driven directly. The message loop does not run; each test dispatches what it sends.

#include <gtest/gtest.h>

#include "forms/application.h"
#include "processes.h"
#include "standins.h"
#include "tests/support/beside_tests.h"
#include "src/launcher_window.h"

namespace e2e {

using tests::BesideTests;

class InProcessLauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ClearReports();
    InstallChild(kGuiStandin);
    forms::Application->Initialize();
    forms::Application->CreateForm(launcher::Halvane);
  }
  // Gone before the next suite, which may install another child over it.
  static void TearDownTestSuite() {
    launcher::EndChildProgram();
    WaitForSingleObject(launcher::ProcessInfo.hProcess, 5000);
  }
};

}  // namespace e2e
