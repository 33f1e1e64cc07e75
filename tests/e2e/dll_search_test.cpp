// The DLL search after the application's start. The launcher makes its child's folder its current
// directory, and a folder made under C:\ can be changed by every signed-in user: a DLL put there
// must not be loaded when the launcher, or a system DLL for it, loads one by name.

#include <gtest/gtest.h>

#include <string>

#include "forms/handles.h"
#include "in_process_launcher.h"

namespace e2e {
namespace {

using DllSearchTest = InProcessLauncherTest;

TEST_F(DllSearchTest, ADllInTheChildsFolderIsNotLoadedByNameOnceTheLauncherHasMadeItCurrent) {
  // Built into a folder of its own, apart from the tests' folder, which would be searched before
  // the current directory;
  // named like no DLL that Wine brings.
  constexpr wchar_t kName[] = L"kestrow_search_probe.dll";
  const std::wstring planted = std::wstring(kChildFolder) + L"\\" + kName;
  ASSERT_TRUE(
      CopyFileW(BesideTests(L"probe\\" + std::wstring(kName)).c_str(), planted.c_str(), FALSE));
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_EQ(std::wstring(current), kChildFolder);  // where the child's start left it

  EXPECT_FALSE(forms::UniqueModule(LoadLibraryW(kName)));
  // It is a DLL that loads, from where it is.
  EXPECT_TRUE(forms::UniqueModule(LoadLibraryW(planted.c_str())));
  DeleteFileW(planted.c_str());
}

}  // namespace
}  // namespace e2e
