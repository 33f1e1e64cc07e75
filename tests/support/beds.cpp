#include "beds.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "beds_text.h"  // made by the build from tests/beds.txt
#include "forms/exceptions.h"
#include "platform.h"

namespace tests {

namespace {

constexpr const char* kWin32s[] = {"wine8", "wine10", "windows"};
constexpr const char* kRunners[] = {"ctest", "stage", "native"};
constexpr const char* kPrefixes[] = {"unix-drive", "no-unix-drive", "-"};

template <std::size_t N>
bool OneOf(const std::string& value, const char* const (&allowed)[N]) {
  return std::find(std::begin(allowed), std::end(allowed), value) != std::end(allowed);
}

}  // namespace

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
      refuse("a bed needs a name, its Win32, its exe, its runner and its prefix");
    Bed bed;
    bed.name = columns[0];
    bed.win32 = columns[1];
    bed.runner = columns[3];
    if (!OneOf(bed.win32, kWin32s))
      refuse("no Win32 called " + bed.win32);
    if (columns[2] != "x64" && columns[2] != "shipped")
      refuse("the exe is x64 or shipped, not " + columns[2]);
    bed.exe = columns[2] == "x64" ? ExeUnderTest::X64 : ExeUnderTest::Shipped;
    if (!OneOf(bed.runner, kRunners))
      refuse("no runner called " + bed.runner);
    if (!OneOf(columns[4], kPrefixes))
      refuse("no prefix called " + columns[4]);
    bed.unixDrive = columns[4] == "unix-drive";
    if ((bed.win32 == "windows") != (bed.runner == "native") ||
        (bed.win32 == "windows") != (columns[4] == "-"))
      refuse("Windows beds, and they alone, have the native runner and no prefix");
    for (std::size_t i = 5; i < columns.size(); ++i) {
      const auto colon = columns[i].find(':');
      ExpectedSkip skip{columns[i].substr(0, colon),
                        colon == std::string::npos ? "" : columns[i].substr(colon + 1)};
      if (skip.difference.empty() || (colon != std::string::npos && skip.condition.empty()))
        refuse("an expected skip is a difference, with a condition after a colon");
      bed.expects.push_back(skip);
    }
    if (std::any_of(beds.begin(), beds.end(), [&](const Bed& b) { return b.name == bed.name; }))
      refuse("a second bed called " + bed.name);
    beds.push_back(bed);
  }
  return beds;
}

const std::vector<Bed>& AllBeds() {
  static const std::vector<Bed> beds = ParseBeds(kBedsText);
  return beds;
}

const Bed& BedNamed(std::string_view name) {
  for (const Bed& bed : AllBeds()) {
    if (bed.name == name)
      return bed;
  }
  throw std::runtime_error("there is no test bed called \"" + std::string(name) +
                           "\" in tests/beds.txt");
}

std::string ThisBedName() {
  const std::string named = forms::WideToUtf8(EnvironmentVariable(L"KESTROW_TEST_BED"));
  if (!named.empty())
    return named;
  if (UnderWine())
    throw std::runtime_error(
        "under Wine the tests run only in a test bed's lane that tools/test has opened, which "
        "names the bed (KESTROW_TEST_BED): run one case with tools/test -R NAME, or a program by "
        "hand with tools/test --in BED PROGRAM");
  return "windows.x64";
}

std::optional<std::string> WhyNotHere(const Bed& bed) {
  const std::string here =
      UnderWine() ? "wine" + std::to_string(WineMajorVersion()) : std::string("windows");
  if (bed.win32 == here)
    return std::nullopt;
  return "test bed " + bed.name + " runs on " + bed.win32 + ", and this is " + PlatformName();
}

const Bed& ThisBed() {
  static const Bed& bed = []() -> const Bed& {
    const Bed& named = BedNamed(ThisBedName());
    if (const auto why = WhyNotHere(named))
      throw std::runtime_error(*why);
    return named;
  }();
  return bed;
}

}  // namespace tests
