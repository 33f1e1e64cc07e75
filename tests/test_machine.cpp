#include "test_machine.h"

#include <windows.h>

#include <cstdlib>

#include "forms/exceptions.h"
#include "forms/system_functions.h"

namespace tests {

std::wstring EnvironmentVariable(const wchar_t* name) {
  std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

int WineMajorVersion() {
  using GetVersion = const char*(CDECL*)();
  static const int version = [] {
    const auto get = forms::OptionalSystemFunction<GetVersion>(L"ntdll.dll", "wine_get_version");
    return get != nullptr ? std::atoi(get()) : 0;
  }();
  return version;
}

std::optional<std::string> MayNotChangeThisMachine() {
  if (WineMajorVersion() != 0 || EnvironmentVariable(kMayChangeMachineVariable) == L"1")
    return std::nullopt;
  return "These tests change the Windows machine they run on: they fill C:\\KDX with programs of "
         "their own (moving one that is there aside, and back afterwards), change the screen's "
         "size, start and end programs, and install and uninstall Kestrow's package. They do that "
         "only when told they may: set " +
         forms::WideToUtf8(kMayChangeMachineVariable) +
         "=1 (docs/development.md, \"On Windows\"). Run them on a machine that is not a kiosk.";
}

}  // namespace tests
