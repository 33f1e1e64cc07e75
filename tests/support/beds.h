#pragma once

// The test beds of tests/beds.txt, built into every test program, and the one this program runs
// in. The file says what each column means; bed_rows.h reads it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bed_rows.h"

namespace tests {

// The beds of tests/beds.txt, as the program was built with it.
const std::vector<Bed>& AllBeds();
// The bed of that name; throws if there is none.
const Bed& BedNamed(std::string_view name);

// Why a program cannot run in `bed` here, or nothing: a bed's programs run on its Win32 only, so
// that a Windows bed never runs in somebody's Wine prefix, nor a Wine bed on Windows.
std::optional<std::string> WhyNotHere(const Bed& bed);

// The name of the bed this program runs in: KESTROW_TEST_BED, which the runner sets; on Windows
// without it, the first Windows bed of the 64-bit build. Throws where it cannot tell: under Wine
// without one.
std::string ThisBedName();
// That bed; throws where it is none, or one whose programs do not run here (WhyNotHere).
const Bed& ThisBed();

}  // namespace tests
