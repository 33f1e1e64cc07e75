#include "bed_rows.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tests {

namespace {

constexpr const char* kWin32s[] = {"wine8", "wine10", "windows"};
constexpr const char* kFroms[] = {"build", "stage", "-"};
constexpr const char* kPrefixes[] = {"unix-drive", "no-unix-drive", "-"};

template <std::size_t N>
bool OneOf(const std::string& value, const char* const (&allowed)[N]) {
  return std::find(std::begin(allowed), std::end(allowed), value) != std::end(allowed);
}

}  // namespace

std::string Bed::LaneResource() const {
  std::string resource = "lane_";
  for (const char c : name)
    resource +=
        std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  return resource;
}

std::string Bed::PrefixName() const {
  return OnWindows() ? "-" : unixDrive ? "unix-drive" : "no-unix-drive";
}

std::vector<Bed> ParseBeds(std::string_view text) {
  std::vector<Bed> beds;
  std::istringstream lines{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::istringstream words(line);
    std::vector<std::string> columns;
    for (std::string word; words >> word;)
      columns.push_back(word);
    if (columns.empty() || columns[0].front() == '#')
      continue;
    const auto refuse = [&](const std::string& why) {
      throw std::invalid_argument("line " + std::to_string(number) + " of the beds list: " + why);
    };
    if (columns.size() < 5)
      refuse("a bed needs a name, its Win32, its exe, where its programs run from and its prefix");
    Bed bed;
    bed.name = columns[0];
    bed.win32 = columns[1];
    bed.from = columns[3];
    if (!OneOf(bed.win32, kWin32s))
      refuse("no Win32 called " + bed.win32);
    if (columns[2] != "x64" && columns[2] != "i686")
      refuse("the exe is x64 or i686, not " + columns[2]);
    bed.exe = columns[2] == "x64" ? ExeUnderTest::X64 : ExeUnderTest::Shipped;
    if (!OneOf(bed.from, kFroms))
      refuse("programs run from build or stage, not " + bed.from);
    if (!OneOf(columns[4], kPrefixes))
      refuse("no prefix called " + columns[4]);
    bed.unixDrive = columns[4] == "unix-drive";
    if ((bed.win32 == "windows") != (bed.from == "-") ||
        (bed.win32 == "windows") != (columns[4] == "-"))
      refuse(
          "Windows beds, and they alone, have - for where their programs run from and their "
          "prefix");
    if (bed.from == "stage" && bed.unixDrive)
      refuse("a stage bed's prefix has no drive to the Unix side: no-unix-drive");
    for (std::size_t i = 5; i < columns.size(); ++i) {
      const auto colon = columns[i].find(':');
      ExpectedSkip skip{columns[i].substr(0, colon),
                        colon == std::string::npos ? "" : columns[i].substr(colon + 1)};
      if (skip.difference.empty() || (colon != std::string::npos && skip.condition.empty()))
        refuse("an expected skip is a difference, with a condition after a colon");
      bed.expects.push_back(skip);
    }
    if (std::any_of(beds.begin(), beds.end(), [&](const Bed& b) {
          return b.name == bed.name || b.LaneResource() == bed.LaneResource();
        }))
      refuse("a second bed called " + bed.name);
    beds.push_back(bed);
  }
  return beds;
}

}  // namespace tests
