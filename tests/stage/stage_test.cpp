// The test stage as a Windows machine runs it, with no Unix behind it: the stage's beds under Wine
// rely on this (their prefix is no-unix-drive in tests/beds.txt), so that their pass cannot quietly
// reach the build tree through Wine's Z: drive. On Windows there is nothing to check.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "forms/exceptions.h"
#include "tests/support/beds.h"
#include "tests/support/beside_tests.h"
#include "tests/support/differences.h"
#include "tests/support/platform.h"

namespace {

TEST(StageTest, NoDriveReachesTheUnixSideAndTheStageIsOnDriveC) {
  SKIP_IF(tests::NoUnixSide, tests::ObservedIf(!tests::UnderWine(), "this is Windows"));
  EXPECT_FALSE(tests::ThisBed().unixDrive) << "the stage runs in " << tests::ThisBed().name
                                           << ", whose prefix has a drive to the Unix side";
  // Wine's drive for the Unix side's root.
  EXPECT_EQ(GetDriveTypeW(L"Z:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << "a Z: drive is there";
  const std::wstring here = tests::BesideTests(L"");
  EXPECT_EQ(CompareStringOrdinal(here.c_str(), 3, L"C:\\", 3, TRUE), CSTR_EQUAL)
      << "the stage is at " << forms::WideToUtf8(here);
}

}  // namespace
