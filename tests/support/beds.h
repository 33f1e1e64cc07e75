#pragma once

// The test beds of tests/beds.txt, built into every test program, and the one this program runs
// in. The file says what each column means; this reads it, row by row.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tests {

// The Kestrow.exe a bed's end-to-end cases drive.
enum class ExeUnderTest { X64, Shipped };

// A skip that a bed expects: a difference, and the condition on the bed's facts under which it is
// expected (none: always).
struct ExpectedSkip {
  std::string difference;
  std::string condition;
  bool operator==(const ExpectedSkip&) const = default;
};

struct Bed {
  std::string name;
  std::string win32;  // wine8, wine10 or windows
  ExeUnderTest exe = ExeUnderTest::X64;
  std::string runner;  // ctest, stage or native
  bool unixDrive = false;
  std::vector<ExpectedSkip> expects;

  bool OnWindows() const { return win32 == "windows"; }
};

// The rows of a beds list; throws std::invalid_argument naming the line of a row it cannot read.
std::vector<Bed> ParseBeds(std::string_view text);

// The beds of tests/beds.txt, as the program was built with it.
const std::vector<Bed>& AllBeds();
// The bed of that name; throws if there is none.
const Bed& BedNamed(std::string_view name);

// Why a program cannot run in `bed` here, or nothing: a bed's programs run on its Win32 only, so
// that a Windows bed never runs in somebody's Wine prefix, nor a Wine bed on Windows.
std::optional<std::string> WhyNotHere(const Bed& bed);

// The name of the bed this program runs in: KESTROW_TEST_BED, which every runner sets; on Windows
// without it, windows.x64. Throws where it cannot tell: under Wine without one.
std::string ThisBedName();
// That bed; throws where it is none, or one whose programs do not run here (WhyNotHere).
const Bed& ThisBed();

}  // namespace tests
