/*
 * Tells the tests where they run: under Wine or Windows and which version, in which program, with
 * which environment variables and DPI awareness. Functions that a system may lack are looked up at
 * run time, and a null pointer from the lookup is itself an answer rather than an error.
 * WineVersion is the one source for all that is said of Wine.
 */
#include "platform.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <iterator>

#include "forms/exceptions.h"
#include "forms/system_functions.h"

namespace tests {

namespace {

// Wine's version as ntdll.dll gives it ("8.0"); none on Windows.
const char* WineVersion() {
  using GetVersion = const char*(CDECL*)();
  // Looked up once and kept, the null that means Windows included.
  static const char* const version = [] {
    const auto get = forms::OptionalSystemFunction<GetVersion>(L"ntdll.dll", "wine_get_version");
    return get != nullptr ? get() : nullptr;
  }();
  return version;
}

}  // namespace

std::wstring EnvironmentVariable(const wchar_t* name) {
  // The first call counts the closing null and the second does not: for "abc" they return 4 and 3.
  // An unset variable gives 0 both times, so it reads the same as an empty one.
  std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

int WineMajorVersion() {
  // atoi stops at the dot, so "8.0" gives 8; Windows gives 0.
  return WineVersion() != nullptr ? std::atoi(WineVersion()) : 0;
}

bool UnderWine() {
  return WineVersion() != nullptr;
}

std::string PlatformName() {
  if (UnderWine())
    return std::string("Wine ") + WineVersion();
  // The version Windows reports to a program without a manifest that names it is capped at 6.2;
  // ntdll's own is the real one.
  using GetVersionNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  const auto get =
      forms::OptionalSystemFunction<GetVersionNumbers>(L"ntdll.dll", "RtlGetNtVersionNumbers");
  DWORD major = 0, minor = 0, build = 0;
  if (get != nullptr)
    get(&major, &minor, &build);
  // The high half of the build number carries flags: 0xF0004A61 is build 19041. Without the
  // function the text ends in 0.0.0.
  return "Windows " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(build & 0xFFFF);
}

std::string ProgramName() {
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // Without a backslash, npos + 1 wraps to 0 and the whole path is kept.
  return forms::WideToUtf8(path.substr(path.find_last_of(L'\\') + 1));
}

std::vector<std::wstring> GoogleTestVariables() {
  std::vector<std::wstring> variables;
  wchar_t* const block = GetEnvironmentStringsW();
  if (block == nullptr)
    return variables;
  // The block is a row of null-terminated strings, ended by an empty one.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    constexpr wchar_t kPrefix[] = L"GTEST_";
    constexpr int kPrefixLength = static_cast<int>(std::size(kPrefix)) - 1;
    // The length is checked first so that the comparison stays inside the entry. Case is ignored,
    // as Windows does for variable names, and the entry is kept with its value.
    if (std::wcslen(entry) > kPrefixLength &&
        CompareStringOrdinal(entry, kPrefixLength, kPrefix, kPrefixLength, TRUE) == CSTR_EQUAL)
      variables.emplace_back(entry);
  }
  FreeEnvironmentStringsW(block);
  return variables;
}

bool PerMonitorDpiAware() {
  using GetThreadContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto getContext = forms::OptionalSystemFunction<GetThreadContext>(
      L"user32.dll", "GetThreadDpiAwarenessContext");
  const auto getAwareness = forms::OptionalSystemFunction<GetAwareness>(
      L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
  // Where either function is missing the awareness cannot be asked for, and the answer is true.
  if (getContext == nullptr || getAwareness == nullptr)
    return true;
  return getAwareness(getContext()) == DPI_AWARENESS_PER_MONITOR_AWARE;
}

}  // namespace tests
