#include "beds.h"

#include <stdexcept>

#include "beds_text.h"  // made by the build from tests/beds.txt
#include "forms/exceptions.h"
#include "platform.h"

namespace tests {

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
        "names the bed (KESTROW_TEST_BED): run one case with tools/test -R NAME");
  for (const Bed& bed : AllBeds())
    if (bed.OnWindows() && bed.exe == ExeUnderTest::X64)
      return bed.name;
  throw std::runtime_error("tests/beds.txt has no Windows bed of the 64-bit build");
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
