// The texts the launcher derives: the child's working directory, the application's title and the
// sizes it shows.

#include <gtest/gtest.h>

#include <climits>

#include "forms/application.h"
#include "forms/text.h"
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

TEST(DecimalTextTest, IsPlainDigitsWithASignAndNoGrouping) {
  const struct {
    long long value;
    const wchar_t* expected;
  } cases[] = {
      {0, L"0"},
      {1920, L"1920"},
      {-1, L"-1"},
      {4294967295, L"4294967295"},  // the largest error code
      {LLONG_MIN, L"-9223372036854775808"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(forms::DecimalText(c.value), c.expected) << "value: " << c.value;
}

}  // namespace
