// Finds the facts of the test bed it runs in (tests/support/facts.h), once when the bed opens, and
// writes them to the file KESTROW_BED_FACTS names, for every program of the bed to read: the
// runner starts it, when tools/test opens a lane of the bed (test_runner --facts) and as a whole
// run begins each bed. The exe under test's start-up, from its start to its child's, is measured
// here: the first facts go to the file without it, so that the measuring, with the harness, reads
// them as every program does, and then the file is written again with it. A launcher that shows
// an error report or ends instead fails the bed.

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "launcher.h"
#include "screen.h"
#include "other_windows.h"
#include "standins.h"
#include "tests/support/beds.h"
#include "tests/support/facts.h"
#include "tests/support/machine.h"
#include "tests/support/platform.h"

namespace {

using namespace std::chrono_literals;
// Only this wait is not stretched by the bed's allowance: it is what measures it.
constexpr auto kBound = 300s;

void WriteFacts(const std::wstring& file, const tests::BedFacts& facts) {
  const std::wstring folder = file.substr(0, file.find_last_of(L"\\/"));
  if (!folder.empty())
    CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring written = file + L".new";
  const std::string text = facts.Text();
  {
    const forms::UniqueHandle out(CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD bytes = 0;
    if (!out ||
        !WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &bytes, nullptr))
      throw std::runtime_error("cannot write the bed's facts to " + forms::WideToUtf8(file) + ": " +
                               forms::WideToUtf8(forms::SystemErrorText(GetLastError())));
  }
  if (!MoveFileExW(written.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
    throw std::runtime_error("cannot write the bed's facts to " + forms::WideToUtf8(file) + ": " +
                             forms::WideToUtf8(forms::SystemErrorText(GetLastError())));
}

// How long the exe under test takes here from its start to its child's start.
double MeasuredStartup() {
  using namespace e2e;
  InstallChild(kGuiStandin);
  const auto started = Clock::now();
  const Launcher launcher = Launcher::UnderTest();
  WaitUntil(
      [&] {
        return !Reports().empty() || !MessageBoxesOf(launcher.Pid()).empty() || !launcher.Running();
      },
      kBound);
  const std::chrono::duration<double> seconds = Clock::now() - started;
  if (Reports().empty())
    throw std::runtime_error("Kestrow.exe started no child within " +
                             std::to_string(seconds.count()) + " s");
  PostMessageW(launcher.Window(kBound), WM_SYSCOMMAND, SC_CLOSE, 0);
  launcher.ExitCode(kBound);
  return seconds.count();
}

}  // namespace

int wmain() {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  try {
    const tests::Bed& bed = tests::ThisBed();
    const std::wstring file = tests::EnvironmentVariable(L"KESTROW_BED_FACTS");
    if (file.empty())
      throw std::runtime_error("KESTROW_BED_FACTS names no file for the bed's facts");
    tests::MachineRun run("bed_facts.exe, finding the facts of bed " + bed.name);
    tests::BedFacts facts = tests::FindFactsHere();
    WriteFacts(file, facts);
    if (!(bed.exe == tests::ExeUnderTest::Shipped && facts.no32Bit))
      facts.startupSeconds = MeasuredStartup();
    WriteFacts(file, facts);
    std::printf("The facts of bed %s, in %s:\n%s", bed.name.c_str(),
                forms::WideToUtf8(file).c_str(), facts.Text().c_str());
    // What the size cases have to choose from, for whoever reads why one skipped.
    std::string sizes;
    for (const e2e::ScreenSize size : e2e::OtherScreenSizes())
      sizes += " " + forms::WideToUtf8(e2e::Text(size));
    std::printf("The display adapter lists, besides %s:%s\n",
                forms::WideToUtf8(e2e::Text(facts.screen.Size())).c_str(),
                sizes.empty() ? " nothing" : sizes.c_str());
    std::fflush(stdout);
    if (const auto problems = run.Release()) {
      std::fprintf(stderr, "The tests did not give the machine back whole: %s\n",
                   problems->c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "The bed's facts could not be found: %s\n", error.what());
    return 1;
  }
}
