#pragma once

// Where the Windows test programs run: under Wine, on a prefix of the scripts' own; or on Windows,
// on a machine that the tests change only when told they may.

#include <optional>
#include <string>

namespace tests {

inline constexpr wchar_t kMayChangeMachineVariable[] = L"KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE";

// The value of an environment variable of this process; empty if it has none.
std::wstring EnvironmentVariable(const wchar_t* name);

// The major version of the Wine the tests run on; 0 on Windows.
int WineMajorVersion();

// Why these tests may not change this machine, or nothing if they may: under Wine always; on
// Windows when the developer has said so (KESTROW_TESTS_MAY_CHANGE_THIS_MACHINE=1).
std::optional<std::string> MayNotChangeThisMachine();

}  // namespace tests
