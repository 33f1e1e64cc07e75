// The texts the launcher derives: the child's working directory and the application's title.

#include <gtest/gtest.h>

#include "forms/application.h"
#include "src/launcher_window.h"

namespace {

struct Derivation {
  const wchar_t* from;
  const wchar_t* expected;
};

TEST(WorkingDirectoryTest, IsThePathUpToItsLastBackslashOrColon) {
  const Derivation cases[] = {
      {L"C:\\KDX\\KDX.exe", L"C:\\KDX\\"},
      {L"C:KDX.exe", L"C:"},
      {L"KDX.exe", L""},
      {L"", L""},
      {L"C:\\KDX\\", L"C:\\KDX\\"},
      {L"\\\\server\\share\\KDX.exe", L"\\\\server\\share\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher::WorkingDirectoryOf(c.from), c.expected) << "path: " << c.from;
}

TEST(ApplicationTitleTest, IsTheExeFileNameWithoutFolderOrExtension) {
  const Derivation cases[] = {
      {L"C:\\Program Files\\Kestrow\\Kestrow.exe", L"Kestrow"},
      {L"Z:\\build\\bin\\Kestrow.exe", L"Kestrow"},
      {L"C:\\odd.name\\Kestrow.v2.exe", L"Kestrow.v2"},
      {L"C:\\tools\\NoExtension", L"NoExtension"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(forms::TitleFromModulePath(c.from), c.expected) << "path: " << c.from;
}

}  // namespace
