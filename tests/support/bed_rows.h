#pragma once

// The rows of tests/beds.txt, read by the one parser that the test programs, the build (through
// tools/beds_list.cpp, built for the build machine) and the scripts all go through: a row it
// cannot read is refused, naming its line, wherever it is read. Plain C++, for the build machine
// too.

#include <string>
#include <string_view>
#include <vector>

namespace tests {

// The Kestrow.exe a bed's end-to-end cases drive: the 64-bit build beside the tests, or the
// shipped 32-bit exe in shipped\ beside them.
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
  // Where its programs run from: build, the build tree through the prefix's drive to the Unix
  // side; stage, the test stage copied onto C:, from Wine's cmd.exe; on Windows, "-".
  std::string from;
  bool unixDrive = false;
  std::vector<ExpectedSkip> expects;

  bool OnWindows() const { return win32 == "windows"; }
  // As the exe column and programs.txt name it: x64 or i686.
  std::string ExeName() const { return exe == ExeUnderTest::Shipped ? "i686" : "x64"; }
  // As the prefix column names it: unix-drive, no-unix-drive, or - on Windows.
  std::string PrefixName() const;
  // The name of the ctest resource whose slots are the bed's lanes: letters, digits and _ only.
  std::string LaneResource() const;
};

// The rows of a beds list; throws std::invalid_argument naming the line of a row it cannot read.
std::vector<Bed> ParseBeds(std::string_view text);

}  // namespace tests
