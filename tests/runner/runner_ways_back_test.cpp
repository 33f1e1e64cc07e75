// A sample for the checks of a run's ways back (tests/stage/ways-back), run by the real runner:
// each case does what one row of the check needs, where KESTROW_WAYS_BACK names that row, and
// passes at once in every other row.
//   killed, ctrl-c   ChangesTheScreenAndHangs: the screen at another size the adapter lists,
//                    and a case that runs, Ctrl+C or not, until it is ended
//   install          RecordsAnInstallThatOutlivesItsLimit: the install written down, asked of the
//                    stand-in of Windows Installer's service (machine_probe installer), which
//                    finishes it after the case has ended; then FindsNothingInstalled
//   stuck-install    InstallsWhatCannotBeUninstalled: installed, with its cached package and its
//                    source moved away, so that no uninstall can find them
//   after-stuck      FindsNothingInstalled, in the run after that one

#include <windows.h>

#include <msi.h>

#include <gtest/gtest.h>

#include <string>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "packages.h"
#include "tests/support/beside_tests.h"
#include "tests/support/files.h"
#include "tests/support/installs.h"
#include "tests/support/platform.h"
#include "tests/support/screen_mode.h"

namespace {

constexpr wchar_t kCaseRunning[] = L"C:\\ways-back-case.txt";
constexpr wchar_t kInstallRequest[] = L"C:\\ways-back-install.txt";
// Where the stuck install's cached package and source are moved, and where they came from.
constexpr wchar_t kMovedPackages[] = L"C:\\ways-back-moved.txt";
// The shipped package, which the build puts beside the sample.
constexpr const wchar_t* kPackage = install::kShipped.file;

bool InRow(const wchar_t* row) {
  return tests::EnvironmentVariable(L"KESTROW_WAYS_BACK") == row;
}

// Written whole under another name, then renamed: a reader never sees half of it.
void WriteAtomically(const wchar_t* path, const std::string& text) {
  const std::wstring partial = std::wstring(path) + L".partial";
  {
    const forms::UniqueHandle file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                                  &written, nullptr));
  }
  ASSERT_TRUE(MoveFileExW(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING));
}

std::wstring ProductCode() {
  return install::kShipped.productCode;
}

bool Installed(const std::wstring& product) {
  return MsiQueryProductStateW(product.c_str()) == INSTALLSTATE_DEFAULT;
}

TEST(WaysBackTest, ChangesTheScreenAndHangs) {
  if (!InRow(L"killed") && !InRow(L"ctrl-c"))
    return;
  // Ctrl+C reaches every process of the console: this case lets it pass, as one busy in a call
  // that does not return would, so that only the runner can end it.
  SetConsoleCtrlHandler(nullptr, TRUE);
  const auto other = tests::AnotherListedScreenSize();
  ASSERT_TRUE(other) << "the adapter lists no other size";
  ASSERT_TRUE(tests::ScreenMode::OfSize(*other).PutInForce());
  WriteAtomically(kCaseRunning, std::to_string(GetCurrentProcessId()) + "\n");
  Sleep(INFINITE);
}

TEST(WaysBackTest, RecordsAnInstallThatOutlivesItsLimit) {
  if (!InRow(L"install"))
    return;
  const std::wstring product = ProductCode();
  ASSERT_FALSE(product.empty());
  tests::RecordInstall(product);
  WriteAtomically(kInstallRequest, forms::WideToUtf8(tests::BesideTests(kPackage)) + "\n" +
                                       std::to_string(GetCurrentProcessId()) + "\n");
  Sleep(INFINITE);
}

TEST(WaysBackTest, InstallsWhatCannotBeUninstalled) {
  if (!InRow(L"stuck-install"))
    return;
  const std::wstring product = ProductCode();
  ASSERT_FALSE(product.empty());
  tests::RecordInstall(product);
  ASSERT_EQ(
      tests::Msiexec(L"/i \"" + tests::BesideTests(kPackage) + L"\"", tests::kMsiexecMilliseconds),
      static_cast<DWORD>(ERROR_SUCCESS));
  wchar_t cached[MAX_PATH] = L"";
  DWORD length = MAX_PATH;
  ASSERT_EQ(MsiGetProductInfoW(product.c_str(), INSTALLPROPERTY_LOCALPACKAGE, cached, &length),
            static_cast<UINT>(ERROR_SUCCESS));
  const std::wstring source = tests::BesideTests(kPackage);
  ASSERT_TRUE(MoveFileExW(cached, L"C:\\ways-back-cached.msi", MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(MoveFileExW(source.c_str(), L"C:\\ways-back-source.msi", MOVEFILE_REPLACE_EXISTING));
  WriteAtomically(kMovedPackages,
                  forms::WideToUtf8(cached) + "\n" + forms::WideToUtf8(source) + "\n");
}

TEST(WaysBackTest, FindsNothingInstalled) {
  if (!InRow(L"install") && !InRow(L"after-stuck"))
    return;
  // The stand-in of the installer's service ends its install, whoever waited for it.
  for (int waited = 0; waited < 250 && tests::Exists(kInstallRequest); ++waited)
    Sleep(100);
  ASSERT_FALSE(tests::Exists(kInstallRequest)) << "the installer did not end its install";
  const std::wstring product = ProductCode();
  ASSERT_FALSE(product.empty());
  EXPECT_FALSE(Installed(product)) << "Kestrow " << forms::WideToUtf8(product) << " is installed";
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
