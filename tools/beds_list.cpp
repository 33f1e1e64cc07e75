// The beds of tests/beds.txt for the build and the scripts, read by the same parser as the test
// programs (tests/support/bed_rows.h), so that a row it cannot read stops each of them alike,
// naming its line. Built for the build machine.
//   beds_list FILE cmake OUT      writes what tests/CMakeLists.txt includes: the beds, in order,
//                                 and each one's columns and lane resource
//   beds_list FILE rows           prints a line for each bed: name win32 exe from prefix resource
//   beds_list FILE bed WIN32 EXE  prints the first bed of that Win32 and exe whose programs run
//                                 from the build tree: the one a script runs Kestrow in

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/bed_rows.h"

namespace {

std::string CMakeFile(const std::vector<tests::Bed>& beds) {
  std::ostringstream out;
  out << "# Made by tools/beds_list.cpp from tests/beds.txt.\nset(KESTROW_BEDS_LISTED";
  for (const tests::Bed& bed : beds)
    out << " " << bed.name;
  out << ")\n";
  for (const tests::Bed& bed : beds) {
    const std::string key = "KESTROW_BED_" + bed.name + "_";
    out << "set(" << key << "WIN32 " << bed.win32 << ")\n"
        << "set(" << key << "EXE " << bed.ExeName() << ")\n"
        << "set(" << key << "FROM " << bed.from << ")\n"
        << "set(" << key << "PREFIX " << bed.PrefixName() << ")\n"
        << "set(" << key << "RESOURCE " << bed.LaneResource() << ")\n";
  }
  return out.str();
}

int Usage() {
  std::fputs("usage: beds_list FILE cmake OUT | FILE rows | FILE bed WIN32 EXE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return Usage();
  const std::string file = argv[1], what = argv[2];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "beds_list: cannot read %s\n", file.c_str());
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    const std::vector<tests::Bed> beds = tests::ParseBeds(text);
    if (what == "cmake" && argc == 4) {
      std::ofstream out(argv[3], std::ios::binary);
      out << CMakeFile(beds);
      return out ? 0 : 1;
    }
    if (what == "rows" && argc == 3) {
      for (const tests::Bed& bed : beds)
        std::cout << bed.name << ' ' << bed.win32 << ' ' << bed.ExeName() << ' ' << bed.from << ' '
                  << bed.PrefixName() << ' ' << bed.LaneResource() << '\n';
      return 0;
    }
    if (what == "bed" && argc == 5) {
      for (const tests::Bed& bed : beds)
        if (bed.win32 == argv[3] && bed.ExeName() == argv[4] && bed.from == "build") {
          std::cout << bed.name << '\n';
          return 0;
        }
      std::fprintf(stderr, "%s has no bed of %s and %s that runs from the build tree\n",
                   file.c_str(), argv[3], argv[4]);
      return 1;
    }
    return Usage();
  } catch (const std::invalid_argument& refusal) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), refusal.what());
    return 1;
  }
}
