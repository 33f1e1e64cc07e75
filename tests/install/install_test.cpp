// Kestrow's installer, run silently as software distribution runs it on a kiosk fleet: what an
// install puts on the machine, what Autostart adds, how an upgrade and a refused package behave,
// and that an uninstall leaves nothing behind. Each case starts with no Kestrow installed and
// uninstalls what it installed, even when it fails; on a Windows machine with a Kestrow of its
// own, they leave it alone and are skipped.

#include <windows.h>

#include <initguid.h>
#include <knownfolders.h>
#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "forms/handles.h"
#include "packages.h"
#include "forms/exceptions.h"
#include "tests/e2e/kestrow_check.h"
#include "tests/support/beside_tests.h"
#include "tests/support/differences.h"
#include "tests/support/facts.h"
#include "tests/support/files.h"
#include "tests/support/installs.h"
#include "tests/support/platform.h"

namespace install {
namespace {

using tests::Exists;
using tests::ObservedIf;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Under HKCU: the key path of the Start-menu shortcut's component.
constexpr wchar_t kShortcutKey[] = L"Software\\Kestrow";
constexpr wchar_t kDowngradeMessage[] = L"A newer version of Kestrow is already installed.";

struct MsiHandleTraits {
  static MSIHANDLE Invalid() { return 0; }
  static bool IsValid(MSIHANDLE h) { return h != 0; }
  static void Close(MSIHANDLE h) { MsiCloseHandle(h); }
};
using UniqueMsiHandle = forms::UniqueResource<MSIHANDLE, MsiHandleTraits>;

struct RegistryKeyTraits {
  static HKEY Invalid() { return nullptr; }
  static bool IsValid(HKEY h) { return h != nullptr; }
  static void Close(HKEY h) { RegCloseKey(h); }
};
using UniqueRegistryKey = forms::UniqueResource<HKEY, RegistryKeyTraits>;

template <class Interface>
struct ComTraits {
  static Interface* Invalid() { return nullptr; }
  static bool IsValid(Interface* p) { return p != nullptr; }
  static void Close(Interface* p) { p->Release(); }
};
template <class Interface>
using UniqueCom = forms::UniqueResource<Interface*, ComTraits<Interface>>;

// What a case may spend on msiexec, its undoing of what it installed included: each call is ended
// when it would run past it, so that a case ends well within its runner's limit (ctest's 600 s,
// the stage's 900 s) and whatever it leaves is undone by the run (tests/support/installs.h).
constexpr auto kCaseBudget = std::chrono::seconds(420);
std::chrono::steady_clock::time_point caseDeadline;

// Runs msiexec silently with `arguments` and returns its exit code.
DWORD Msiexec(const std::wstring& arguments) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      caseDeadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    ADD_FAILURE() << "the case has spent its " << kCaseBudget.count()
                  << " s on msiexec; not run: msiexec " << testing::PrintToString(arguments);
    return ERROR_TIMEOUT;
  }
  const auto code = tests::Msiexec(arguments, static_cast<DWORD>(std::min<long long>(
                                                  left.count(), tests::kMsiexecMilliseconds)));
  if (!code) {
    ADD_FAILURE() << "cannot start msiexec: error " << GetLastError();
    return ERROR_FUNCTION_FAILED;
  }
  if (*code == ERROR_TIMEOUT)
    ADD_FAILURE() << "msiexec " << testing::PrintToString(arguments) << " did not end";
  return *code;
}

// Writes the product down first: the run uninstalls it if the case ends before it can.
DWORD Install(const Package& package, const std::wstring& options = L"") {
  tests::RecordInstall(package.productCode);
  return Msiexec(L"/i \"" + tests::BesideTests(package.file) + L"\" " + options);
}

DWORD Uninstall(const std::wstring& productCode) {
  return Msiexec(L"/x " + productCode);
}

// Every installed product with Kestrow's upgrade code, by product code.
std::vector<std::wstring> InstalledKestrows() {
  std::vector<std::wstring> products;
  wchar_t code[39];
  for (DWORD i = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i)
    products.emplace_back(code);
  return products;
}

std::wstring InstalledVersion(const wchar_t* productCode) {
  wchar_t version[64] = L"";
  DWORD length = static_cast<DWORD>(std::size(version));
  MsiGetProductInfoW(productCode, INSTALLPROPERTY_VERSIONSTRING, version, &length);
  return version;
}

// A text value under HKLM in the 32-bit view, where a 32-bit package writes.
std::optional<std::wstring> MachineText(const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                    &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const UniqueRegistryKey owner(opened);
  DWORD bytes = 0;
  if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  text.resize(text.find(L'\0'));
  return text;
}

bool UserKeyExists(const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return false;
  const UniqueRegistryKey owner(opened);
  return true;
}

std::optional<std::wstring> RunValue() {
  return MachineText(kRunKey, L"Kestrow");
}

std::optional<std::wstring> UninstallEntry(const wchar_t* productCode, const wchar_t* name) {
  return MachineText(kUninstallKey + std::wstring(productCode), name);
}

std::wstring KnownFolder(REFKNOWNFOLDERID folder) {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(folder, 0, nullptr, &path)))
    result = path;
  CoTaskMemFree(path);
  return result;
}

std::string FileBytes(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const std::wstring& InstallFolder() {
  static const std::wstring folder = KnownFolder(FOLDERID_ProgramFilesX86) + L"\\Kestrow";
  return folder;
}

std::wstring InstalledExe() {
  return InstallFolder() + L"\\Kestrow.exe";
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The health check, beside it.
std::wstring InstalledCheck() {
  return InstallFolder() + L"\\KestrowCheck.exe";
}

// A per-machine package puts its shortcut in the all-users Start menu; Wine 8 resolves the
// installer's ProgramMenuFolder to the installing user's even then.
std::wstring StartMenuShortcut() {
  return KnownFolder(tests::UnderWine() ? FOLDERID_Programs : FOLDERID_CommonPrograms) +
         L"\\Kestrow.lnk";
}

struct Shortcut {
  std::wstring target;
  std::wstring workingFolder;
  std::wstring iconFile;
};

// What a shortcut starts, in which folder, and the file its icon comes from; nothing when it
// cannot be read as a shortcut.
std::optional<Shortcut> ReadShortcut(const std::wstring& link) {
  IShellLinkW* created = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&created))))
    return std::nullopt;
  const UniqueCom<IShellLinkW> shellLink(created);
  IPersistFile* queried = nullptr;
  if (FAILED(shellLink.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&queried))))
    return std::nullopt;
  const UniqueCom<IPersistFile> file(queried);
  if (FAILED(file.get()->Load(link.c_str(), STGM_READ)))
    return std::nullopt;
  wchar_t target[MAX_PATH] = L"";
  wchar_t folder[MAX_PATH] = L"";
  wchar_t icon[MAX_PATH] = L"";
  int iconIndex = 0;
  shellLink.get()->GetPath(target, MAX_PATH, nullptr, 0);
  shellLink.get()->GetWorkingDirectory(folder, MAX_PATH);
  shellLink.get()->GetIconLocation(icon, MAX_PATH, &iconIndex);
  std::wstring workingFolder = folder;
  if (workingFolder.ends_with(L'\\'))  // as the installer writes a folder
    workingFolder.pop_back();
  return Shortcut{target, workingFolder, icon};
}

// The messages the package's launch conditions show when they do not hold.
std::vector<std::wstring> LaunchConditionMessages(const Package& package) {
  std::vector<std::wstring> messages;
  MSIHANDLE opened = 0;
  if (MsiOpenDatabaseW(tests::BesideTests(package.file).c_str(), MSIDBOPEN_READONLY, &opened) !=
      ERROR_SUCCESS)
    return messages;
  const UniqueMsiHandle database(opened);
  MSIHANDLE view = 0;
  if (MsiDatabaseOpenViewW(database.get(), L"SELECT `Description` FROM `LaunchCondition`", &view) !=
      ERROR_SUCCESS)
    return messages;
  const UniqueMsiHandle query(view);
  MsiViewExecute(query.get(), 0);
  for (MSIHANDLE fetched = 0; MsiViewFetch(query.get(), &fetched) == ERROR_SUCCESS;) {
    const UniqueMsiHandle record(fetched);
    wchar_t text[512] = L"";
    DWORD length = static_cast<DWORD>(std::size(text));
    MsiRecordGetStringW(record.get(), 1, text, &length);
    messages.emplace_back(text);
  }
  return messages;
}

class InstallTest : public ::testing::Test {
 protected:
  // Wine's shell would mirror each shortcut it makes into the menus of the machine that runs
  // Wine; the scripts' prefixes turn that off (winemenubuilder.exe).
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    caseDeadline = std::chrono::steady_clock::now() + kCaseBudget;
    SKIP_IF(tests::NoPackages, ObservedIf(!Exists(tests::BesideTests(kShipped.file)),
                                          "there is no " + forms::WideToUtf8(kShipped.file)));
    SKIP_IF(tests::NotElevated, ObservedIf(!tests::UnderWine() && !tests::Facts().elevated,
                                           "this program runs unelevated"));
    if (const auto installed = InstalledKestrows(); !installed.empty()) {
      // Under Wine the machine is the scripts' own prefix, and a Kestrow there was left by a run
      // that was cut short. Elsewhere it is somebody's, and the tests would replace it.
      SKIP_IF(tests::KestrowInstalledHere,
              ObservedIf(!tests::UnderWine(),
                         "Kestrow " + forms::WideToUtf8(InstalledVersion(installed[0].c_str())) +
                             " is installed, product " + forms::WideToUtf8(installed[0])));
      UninstallAll(installed);
      ASSERT_EQ(InstalledKestrows(), std::vector<std::wstring>{}) << "cannot uninstall Kestrow";
    }
    installing_ = true;
  }
  // Uninstalls what the case installed: there was nothing before it.
  void TearDown() override {
    if (!installing_)
      return;
    UninstallAll(InstalledKestrows());
    EXPECT_EQ(InstalledKestrows(), std::vector<std::wstring>{}) << "cannot uninstall Kestrow";
  }

  static void UninstallAll(const std::vector<std::wstring>& products) {
    for (const auto& product : products)
      Uninstall(product);
  }

  bool installing_ = false;

  // The shipped version alone is installed, with its files, its shortcut and its entry.
  static void ExpectShippedVersionInstalled() {
    EXPECT_EQ(InstalledKestrows(), std::vector<std::wstring>{kShipped.productCode});
    EXPECT_EQ(InstalledVersion(kShipped.productCode), kShipped.version);
    EXPECT_EQ(FileBytes(InstalledExe()), FileBytes(tests::BesideTests(tests::kShippedExe)))
        << "the shipped exe";
    EXPECT_EQ(FileBytes(InstalledCheck()), FileBytes(tests::BesideTests(tests::kShippedCheck)))
        << "the shipped health check";
    EXPECT_TRUE(Exists(InstallFolder() + L"\\LICENSE.txt"));
    EXPECT_TRUE(FileBytes(InstallFolder() + L"\\DEPLOY.txt") ==
                FileBytes(tests::BesideTests(kDeployGuide)))
        << "the administrator's guide beside the licence";
    EXPECT_TRUE(Exists(InstallFolder() + L"\\THIRD-PARTY-NOTICES.txt"));
    // A plain shortcut, which starts the exe itself, with Kestrow's icon.
    const auto shortcut = ReadShortcut(StartMenuShortcut());
    ASSERT_TRUE(shortcut) << "no Start-menu shortcut";
    EXPECT_EQ(shortcut->target, InstalledExe());
    EXPECT_EQ(shortcut->workingFolder, InstallFolder());
    EXPECT_TRUE(FileBytes(shortcut->iconFile) == FileBytes(tests::BesideTests(kKestrowIcon)))
        << "its icon is not Kestrow's: from " << testing::PrintToString(shortcut->iconFile);
    EXPECT_EQ(UninstallEntry(kShipped.productCode, L"DisplayName"), L"Kestrow");
    EXPECT_EQ(UninstallEntry(kShipped.productCode, L"DisplayVersion"), kShipped.version);
    EXPECT_EQ(UninstallEntry(kShipped.productCode, L"Publisher"), L"The Kestrow authors");
  }
};

struct FeatureChoice {
  const wchar_t* options;  // on msiexec's command line
  bool autostart;
};
// An install level of 2 takes in Autostart too: what a transform sets where no command line can
// be given (Group Policy's software installation).
constexpr FeatureChoice kFeatureChoices[] = {
    {L"", false}, {L"ADDLOCAL=ALL", true}, {L"INSTALLLEVEL=2", true}};

// The Run value starts Kestrow in every session that logs on; quoted, since the path has spaces.
std::optional<std::wstring> ExpectedRunValue(bool autostart) {
  return autostart ? std::optional(L"\"" + InstalledExe() + L"\"") : std::nullopt;
}

TEST_F(InstallTest, InstallsTheProgramStartsItAtLogonOnlyWhenAskedAndUninstallsWithoutTrace) {
  for (const auto& choice : kFeatureChoices) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(choice.options)));
    ASSERT_EQ(Install(kShipped, choice.options), static_cast<DWORD>(ERROR_SUCCESS));
    ExpectShippedVersionInstalled();
    EXPECT_EQ(RunValue(), ExpectedRunValue(choice.autostart));

    ASSERT_EQ(Uninstall(kShipped.productCode), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(InstalledKestrows(), std::vector<std::wstring>{});
    EXPECT_FALSE(Exists(InstallFolder())) << "the exe, the health check and the texts";
    EXPECT_FALSE(Exists(StartMenuShortcut()));
    EXPECT_FALSE(UserKeyExists(kShortcutKey)) << "the value that keeps track of the shortcut";
    EXPECT_EQ(RunValue(), std::nullopt);
    EXPECT_EQ(UninstallEntry(kShipped.productCode, L"DisplayName"), std::nullopt);
  }
}

// The installed health check finds its installation, and Autostart where it is installed; once
// uninstalled, the shipped one, as a copy from the zip, finds none. (Nothing starts the check:
// the Run value is Kestrow's, as above.)
TEST_F(InstallTest, TheInstalledCheckFindsTheInstallationAndAutostartAndACopyFindsNoneAfter) {
  SKIP_IF(tests::No32BitPrograms, tests::Facts().no32Bit) << " (KestrowCheck.exe is 32-bit)";
  const auto statusesOf = [](const e2e::CheckRun& run) {
    return std::vector<std::string>{run.Status("installed"), run.Status("autostart"),
                                    run.Status("installed-signature")};
  };
  const std::string installedExe = forms::WideToUtf8(InstalledExe());
  for (const auto& choice : {kFeatureChoices[0], kFeatureChoices[1]}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(choice.options)));
    ASSERT_EQ(Install(kShipped, choice.options), static_cast<DWORD>(ERROR_SUCCESS));
    const e2e::CheckRun run = e2e::RunCheck(L"--json", e2e::CheckDeadline(), InstalledCheck());
    ASSERT_TRUE(run.IsJson()) << e2e::Described(run);
    // The packages here are made of the unsigned shipped exe.
    EXPECT_EQ(statusesOf(run),
              (std::vector<std::string>{"ok", choice.autostart ? "ok" : "note", "note"}))
        << e2e::Described(run);
    const std::string installed = run.Found("installed");
    EXPECT_NE(installed.find(forms::WideToUtf8(kShipped.version)), std::string::npos) << installed;
    EXPECT_NE(installed.find(forms::WideToUtf8(kShipped.productCode)), std::string::npos)
        << installed;
    // Where Windows Installer has it, in whatever capitals it writes the folder.
    EXPECT_NE(Lowercase(installed).find(Lowercase(installedExe)), std::string::npos) << installed;
    ASSERT_EQ(Uninstall(kShipped.productCode), static_cast<DWORD>(ERROR_SUCCESS));
  }
  const e2e::CheckRun copy =
      e2e::RunCheck(L"--json", e2e::CheckDeadline(), tests::BesideTests(tests::kShippedCheck));
  ASSERT_TRUE(copy.IsJson()) << e2e::Described(copy);
  EXPECT_EQ(statusesOf(copy), (std::vector<std::string>{"note", "skipped", "skipped"}))
      << e2e::Described(copy);
}

TEST_F(InstallTest, AutostartCanBeAddedAndRemovedLater) {
  ASSERT_EQ(Install(kShipped), static_cast<DWORD>(ERROR_SUCCESS));
  const struct {
    const wchar_t* options;
    bool autostart;
  } changes[] = {{L"ADDLOCAL=Autostart", true}, {L"REMOVE=Autostart", false}};
  for (const auto& change : changes) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(change.options)));
    EXPECT_EQ(Install(kShipped, change.options), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(RunValue(), ExpectedRunValue(change.autostart));
    ExpectShippedVersionInstalled();
  }
}

TEST_F(InstallTest, UpgradeReplacesAnOlderVersionInPlaceAndKeepsItsFeatures) {
  for (const auto& choice : kFeatureChoices) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(choice.options)));
    ASSERT_EQ(Install(kOlder, choice.options), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(InstalledKestrows(), std::vector<std::wstring>{kOlder.productCode});

    // As software distribution rolls it out: the new package alone, no features named.
    ASSERT_EQ(Install(kShipped), static_cast<DWORD>(ERROR_SUCCESS));
    ExpectShippedVersionInstalled();
    EXPECT_EQ(UninstallEntry(kOlder.productCode, L"DisplayName"), std::nullopt);
    EXPECT_EQ(RunValue(), ExpectedRunValue(choice.autostart));

    ASSERT_EQ(Uninstall(kShipped.productCode), static_cast<DWORD>(ERROR_SUCCESS));
  }
}

TEST_F(InstallTest, RefusesAnOlderVersionAndASecondPackageOfTheSameVersion) {
  ASSERT_EQ(Install(kShipped, L"ADDLOCAL=ALL"), static_cast<DWORD>(ERROR_SUCCESS));
  const struct {
    const Package& package;
    DWORD refusal;
  } refused[] = {
      {kOlder, ERROR_INSTALL_FAILURE},
      {kSameVersion, ERROR_PRODUCT_VERSION},  // "another version of this product is installed"
  };
  for (const auto& [package, refusal] : refused) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(package.version)));
    EXPECT_EQ(Install(package), refusal);
    ExpectShippedVersionInstalled();
    EXPECT_EQ(RunValue(), ExpectedRunValue(true));
  }
  // Windows shows this to whoever runs the older package and writes it to the log; Wine's
  // msiexec does neither, so it is read from the package.
  const auto messages = LaunchConditionMessages(kOlder);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(kDowngradeMessage)) << testing::PrintToString(messages[0]);
}

}  // namespace
}  // namespace install
