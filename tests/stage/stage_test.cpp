// The test stage as a Windows machine runs it, with no Unix behind it: the pass of tools/test that
// runs the stage under Wine relies on this, and says so (KESTROW_EXPECT_NO_UNIX_DRIVE=1), so that
// the pass cannot quietly reach the build tree through Wine's Z: drive. Elsewhere it is skipped.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "forms/exceptions.h"
#include "tests/beside_tests.h"

namespace {

TEST(StageTest, NoDriveReachesTheUnixSideAndTheStageIsOnDriveC) {
  wchar_t expected[2] = {};
  if (GetEnvironmentVariableW(L"KESTROW_EXPECT_NO_UNIX_DRIVE", expected, 2) != 1 ||
      expected[0] != L'1')
    GTEST_SKIP() << "Only where the stage is run with no Unix drive behind it, which "
                    "KESTROW_EXPECT_NO_UNIX_DRIVE=1 says";
  // Wine's drive for the Unix side's root.
  EXPECT_EQ(GetDriveTypeW(L"Z:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << "a Z: drive is there";
  const std::wstring here = tests::BesideTests(L"");
  EXPECT_EQ(CompareStringOrdinal(here.c_str(), 3, L"C:\\", 3, TRUE), CSTR_EQUAL)
      << "the stage is at " << forms::WideToUtf8(here);
}

}  // namespace
