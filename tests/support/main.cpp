// The main() of every Windows test program: it finds where it runs (the platform, the test bed and
// its facts), says so, sets the error mode, takes the machine for its run where the program changes
// it (KESTROW_TEST_MAIN_TAKES_THE_MACHINE), runs the cases, and gives the machine back. A program
// that cannot run here, or does not give the machine back whole, fails, saying why.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "beds.h"
#include "differences.h"
#include "forms/exceptions.h"
#include "facts.h"
#include "machine.h"
#include "platform.h"

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string Described(const tests::Bed& bed, const tests::BedFacts& facts) {
  std::string text =
      "Test bed " + bed.name + ": " + facts.platform + "; Kestrow.exe " +
      (bed.exe == tests::ExeUnderTest::Shipped ? "the shipped 32-bit exe" : "the 64-bit build") +
      ", which starts its child in " + Seconds(facts.startupSeconds) + "; 32-bit programs " +
      (facts.no32Bit ? "do not run: " + *facts.no32Bit : std::string("run")) + "; expects skips of";
  for (const tests::ExpectedSkip& skip : bed.expects)
    text += " " + skip.difference + (skip.condition.empty() ? "" : " (if " + skip.condition + ")");
  return text + (bed.expects.empty() ? " none" : "");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A program that crashes ends at once with its exception's code, and so does every program
  // started from here that does not ask for the default error mode: Windows Error Reporting would
  // otherwise hold it, with a dialog, past the tests' waits.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // GoogleTest takes these as flags, the listing included: a run would pass with a part of its
  // cases, and say nothing of the rest.
  if (const auto variables = tests::GoogleTestVariables(); !variables.empty()) {
    for (const std::wstring& variable : variables)
      std::fprintf(stderr, "%s is set in the environment.\n", forms::WideToUtf8(variable).c_str());
    std::fprintf(stderr,
                 "The tests cannot run here: GoogleTest would choose the cases by it without a "
                 "word. Unset it, and choose cases with --gtest_filter.\n");
    return 1;
  }
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();
  try {
    const tests::Bed& bed = tests::ThisBed();
    // Before the facts, which a program run by hand finds here: another run may hold the screen
    // at a size of its own until it gives the machine back.
    std::optional<tests::MachineRun> run;
    if (KESTROW_TEST_MAIN_TAKES_THE_MACHINE)
      run.emplace(tests::ProgramName());
    const tests::BedFacts& facts = tests::Facts();
    std::printf("%s\n", Described(bed, facts).c_str());
    std::fflush(stdout);
    ::testing::UnitTest::GetInstance()->listeners().Append(tests::NewSkipListener());
    int result = RUN_ALL_TESTS();
    // A filter that matched nothing ran nothing: no pass to count.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
      std::fprintf(stderr, "No case of %s matched the filter %s.\n", tests::ProgramName().c_str(),
                   GTEST_FLAG_GET(filter).c_str());
      result = 1;
    }
    if (run) {
      // A program that joined a run gives the screen back in the bed's mode; the run that took
      // the machine puts back its own as it gives the machine back.
      if (run->Joined() && !facts.screen.PutInForce()) {
        std::fprintf(stderr, "The screen could not be put back into the bed's mode, %s.\n",
                     facts.screen.Text().c_str());
        result = 1;
      }
      if (const auto problems = run->Release()) {
        std::fprintf(stderr, "The tests did not give the machine back whole: %s\n",
                     problems->c_str());
        result = 1;
      }
    }
    return result;
  } catch (const std::exception& refusal) {
    std::fprintf(stderr, "The tests cannot run here: %s\n", refusal.what());
    return 1;
  }
}
