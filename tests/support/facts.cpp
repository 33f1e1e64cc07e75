/*
 * Gathers what one machine can do as a set of facts, carries them between programs as key=value
 * text, and answers named conditions about them. Facts() is the way in: it takes the set from a
 * file through Parse or, on Windows with no file named, probes this machine with FindFactsHere.
 * The first successful answer is kept for the rest of the process. Text and Parse must agree on
 * keys and wording, so a new fact needs a change in both.
 */
#include "facts.h"

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "beds.h"
#include "beside_tests.h"
#include "files.h"
#include "forms/exceptions.h"
#include "forms/handles.h"
#include "forms/system_functions.h"
#include "platform.h"

namespace tests {

namespace {

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

// GetDpiForSystem is looked up at run time because older Windows does not export it; there the
// screen's LOGPIXELSX serves. Either way a process that is not DPI aware is told 96, whatever the
// display's scale.
unsigned SystemDpi() {
  using GetDpiForSystemFunction = UINT(WINAPI*)();
  const auto getDpiForSystem =
      forms::OptionalSystemFunction<GetDpiForSystemFunction>(L"user32.dll", "GetDpiForSystem");
  if (getDpiForSystem != nullptr)
    return getDpiForSystem();
  const forms::ScreenDeviceContext screen;
  return static_cast<unsigned>(GetDeviceCaps(screen.get(), LOGPIXELSX));
}

// A token that cannot be opened or queried counts as not elevated, so the condition not-elevated
// then holds.
bool Elevated() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
    return false;
  const forms::UniqueHandle token(opened);
  TOKEN_ELEVATION elevation{};
  DWORD bytes = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &bytes) &&
         elevation.TokenIsElevated != 0;
}

// Why 32-bit programs do not run here, if they do not: found by running one that Windows and Wine
// both have, the 32-bit cmd.exe, which ends with the code it is given.
std::optional<std::string> Why32BitProgramsDoNotRun() {
  std::wstring folder(MAX_PATH, L'\0');
  // The call returns the length without the terminator, or 0 on failure, so an empty folder below
  // means that it failed.
  folder.resize(GetSystemWow64DirectoryW(folder.data(), static_cast<UINT>(folder.size())));
  if (folder.empty())
    return "this Windows has no folder of 32-bit system programs (GetSystemWow64DirectoryW: " +
           forms::WideToUtf8(forms::SystemErrorText(GetLastError())) + ")";
  const std::wstring cmd = folder + L"\\cmd.exe";
  // CreateProcessW may write into its command line, so this is a mutable string of its own. The
  // quotes keep a path with spaces as one argument.
  std::wstring commandLine = L"\"" + cmd + L"\" /c exit 7";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const std::string what = forms::WideToUtf8(cmd) + " /c exit 7";
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &started))
    return what +
           " could not be started: " + forms::WideToUtf8(forms::SystemErrorText(GetLastError()));
  const forms::UniqueHandle process(started.hProcess), thread(started.hThread);
  if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
    // Ended here so that a hung cmd.exe does not outlive the probe.
    TerminateProcess(process.get(), 1);
    return what + " did not end within 2 minutes";
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  // Only 7 proves that cmd.exe ran and obeyed its command line; a plain 0 would not. A loader
  // failure, for instance, is reported as "ended with 3221225781 (0xC0000135)".
  if (code == 7)
    return std::nullopt;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(code));
  return what + " ended with " + std::to_string(code) + " (" + hex + ")";
}

}  // namespace

// Each value must stay on one line, since Parse splits at line ends. Seconds are written with the
// stream's default six significant digits, so 1.2345678 reads back as 1.23457.
std::string BedFacts::Text() const {
  std::ostringstream text;
  text << "bed=" << bed << "\n"
       << "platform=" << platform << "\n"
       << "32-bit-programs=" << (no32Bit ? "do not run: " + *no32Bit : std::string("run")) << "\n"
       << "32-bit-standins=" << YesNo(standins32) << "\n"
       << "packages=" << YesNo(packages) << "\n"
       << "startup-seconds=" << startupSeconds << "\n"
       << "system-dpi=" << systemDpi << "\n"
       << "elevated=" << YesNo(elevated) << "\n"
       << "screen-mode=" << screen.Text() << "\n";
  return text.str();
}

// Order does not matter, and a fact left out keeps its default from BedFacts, except the three
// checked at the end. An unknown key is refused, not skipped.
BedFacts BedFacts::Parse(std::string_view text) {
  BedFacts facts;
  std::istringstream lines{std::string(text)};
  std::string line;
  bool sawScreen = false;
  // Always throws, so no code after a call to it runs.
  const auto refuse = [](const std::string& why) {
    throw std::invalid_argument("the bed's facts: " + why);
  };
  const auto yesNo = [&](const std::string& key, const std::string& value) {
    if (value != "yes" && value != "no")
      refuse(key + " is yes or no, not " + value);
    return value == "yes";
  };
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    // Splits at the first equals sign, so a value may hold others, as a reason for no32Bit might.
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      refuse("a line that is no key=value: " + line);
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "bed") {
      facts.bed = value;
    } else if (key == "platform") {
      facts.platform = value;
    } else if (key == "32-bit-programs") {
      // "do not run: why" stores "why"; "run" stores nothing, and the empty optional means that
      // 32-bit programs run.
      constexpr std::string_view kDoNotRun = "do not run: ";
      if (value.rfind(kDoNotRun, 0) == 0)
        facts.no32Bit = value.substr(kDoNotRun.size());
      else if (value != "run")
        refuse("32-bit-programs is run, or do not run: why, not " + value);
    } else if (key == "32-bit-standins") {
      facts.standins32 = yesNo(key, value);
    } else if (key == "packages") {
      facts.packages = yesNo(key, value);
    } else if (key == "startup-seconds") {
      std::istringstream number(value);
      number >> facts.startupSeconds;
      // The whole value must be used up: "2.5" is taken, while "2.5s" and "-1" are refused.
      if (!number || !number.eof() || !(facts.startupSeconds >= 0))
        refuse("startup-seconds is no number of seconds: " + value);
    } else if (key == "system-dpi") {
      std::istringstream number(value);
      number >> facts.systemDpi;
      if (!number || !number.eof())
        refuse("system-dpi is no number: " + value);
    } else if (key == "elevated") {
      facts.elevated = yesNo(key, value);
    } else if (key == "screen-mode") {
      facts.screen = ScreenMode::Parse(value);
      sawScreen = true;
    } else {
      refuse("no fact called " + key);
    }
  }
  // The screen has a default size, so its absence shows only in the flag, not in the value.
  if (facts.bed.empty() || facts.platform.empty() || !sawScreen)
    refuse("the bed, the platform or the screen mode is missing");
  return facts;
}

// The two DPI conditions are independent: at 120 both hold, at 96 only dpi-not-144 does. An
// unknown name throws, so a misspelt condition is not taken for one that does not hold.
bool ConditionHolds(std::string_view condition, const BedFacts& facts) {
  if (condition == "no-32bit")
    return facts.no32Bit.has_value();
  if (condition == "no-32bit-standins")
    return !facts.standins32;
  if (condition == "no-packages")
    return !facts.packages;
  if (condition == "not-elevated")
    return !facts.elevated;
  if (condition == "dpi-not-96")
    return facts.systemDpi != 96;
  if (condition == "dpi-not-144")
    return facts.systemDpi != 144;
  throw std::invalid_argument("no condition called " + std::string(condition));
}

BedFacts FindFactsHere() {
  BedFacts facts;
  facts.bed = ThisBedName();
  facts.platform = PlatformName();
  facts.no32Bit = Why32BitProgramsDoNotRun();
  facts.standins32 = Exists(BesideTests(L"standins32\\standin_gui_child.exe"));
  facts.packages = Exists(BesideTests(L"packages"));
  facts.systemDpi = SystemDpi();
  facts.elevated = Elevated();
  facts.screen = ScreenMode::Current();
  return facts;
}

std::wstring FactsFileOf(const std::string& bed) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW ends its path with a backslash, so the name is appended directly.
  return std::wstring(temp, length) + L"kestrow-bed-facts-" + forms::Utf8ToWide(bed) + L".txt";
}

const BedFacts& Facts() {
  // If the initializer throws, the static stays unset and the next call tries again.
  static const BedFacts facts = [] {
    std::wstring file = EnvironmentVariable(L"KESTROW_BED_FACTS");
    if (file.empty()) {
      if (!UnderWine())
        return FindFactsHere();
      file = FactsFileOf(ThisBedName());
      if (!Exists(file))
        throw std::runtime_error(
            "under Wine a bed's facts are found when tools/test opens its lane, and this prefix "
            "has none (" +
            forms::WideToUtf8(file) + "): run the tests with tools/test");
    }
    const auto text = ReadFileBytes(file);
    if (!text)
      throw std::runtime_error("cannot read the bed's facts, " + forms::WideToUtf8(file) + ": " +
                               forms::WideToUtf8(forms::SystemErrorText(GetLastError())));
    BedFacts read = BedFacts::Parse(*text);
    // Facts of another bed would decide the wrong skips, so the name inside the file must match,
    // whichever way the file was found.
    if (read.bed != ThisBedName())
      throw std::runtime_error("the facts in " + forms::WideToUtf8(file) + " are bed " + read.bed +
                               "'s, and this program runs in bed " + ThisBedName());
    return read;
  }();
  return facts;
}

}  // namespace tests
