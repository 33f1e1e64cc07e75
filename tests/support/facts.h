#pragma once

// What a test bed is like, found once when the bed opens by bed_facts.exe, which writes them to a
// file that the bed's runner hands to every program it runs (KESTROW_BED_FACTS): whether 32-bit
// programs run there, how long the exe under test takes to start its child, the Wine or Windows,
// and the screen's mode to put back at the end of every program. The conditions of the beds list
// are read from them.

#include <optional>
#include <string>
#include <string_view>

#include "screen_mode.h"

namespace tests {

struct BedFacts {
  std::string bed;
  std::string platform;                // "Wine 8.0", "Windows 10.0.20348"
  std::optional<std::string> no32Bit;  // why 32-bit programs do not run there, if they do not
  bool standins32 = true;              // the 32-bit stand-ins were built
  bool packages = true;                // the installer packages were built
  double startupSeconds = 0;           // the exe under test, from its start to its child's
  unsigned systemDpi = 96;
  bool elevated = false;
  ScreenMode screen = ScreenMode::OfSize({0, 0});  // as the bed opened

  // key=value lines, which Parse reads back; Parse throws std::invalid_argument naming what it
  // cannot read.
  std::string Text() const;
  static BedFacts Parse(std::string_view text);
};

// Whether a condition of the beds list (tests/beds.txt says which there are) holds for these facts;
// throws std::invalid_argument for one it does not know.
bool ConditionHolds(std::string_view condition, const BedFacts& facts);

// The bed's facts as far as they can be found here and now, without the start-up time: the
// program this runs in is given the bed's, and bed_facts.exe adds that.
BedFacts FindFactsHere();

// Where the runner keeps the facts of bed `bed` that it found when the bed's lane opened
// (test_runner --facts), for the cases it runs there: in the %TEMP% of this user, of the lane's
// own prefix under Wine.
std::wstring FactsFileOf(const std::string& bed);

// The facts of the bed this program runs in: read once from the file KESTROW_BED_FACTS names,
// which the runner sets for every program it runs; under Wine without one, from the lane's
// (FactsFileOf), which a program run by hand in a lane reads, a benchmark's; on Windows without
// one, found here (FindFactsHere). Throws where there are none.
const BedFacts& Facts();

}  // namespace tests
