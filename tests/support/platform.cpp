#include "platform.h"

#include <windows.h>

#include <cstdlib>

#include "forms/exceptions.h"
#include "forms/system_functions.h"

namespace tests {

namespace {

// Wine's version as ntdll.dll gives it ("8.0"); none on Windows.
const char* WineVersion() {
  using GetVersion = const char*(CDECL*)();
  static const char* const version = [] {
    const auto get = forms::OptionalSystemFunction<GetVersion>(L"ntdll.dll", "wine_get_version");
    return get != nullptr ? get() : nullptr;
  }();
  return version;
}

}  // namespace

std::wstring EnvironmentVariable(const wchar_t* name) {
  std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

int WineMajorVersion() {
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
  return "Windows " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(build & 0xFFFF);
}

std::string ProgramName() {
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return forms::WideToUtf8(path.substr(path.find_last_of(L'\\') + 1));
}

}  // namespace tests
