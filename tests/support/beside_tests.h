#pragma once

// Files the test programs need are found beside them, by paths relative to their own: the build
// copies them into folders next to the programs, and the test stage keeps that layout, wherever it
// is copied to.

#include <windows.h>

#include <string>
#include <string_view>

namespace tests {

// The shipped 32-bit Kestrow.exe, as Debian's MinGW built it.
inline constexpr wchar_t kShippedExe[] = L"shipped\\Kestrow.exe";
// The health check that ships beside it.
inline constexpr wchar_t kShippedCheck[] = L"shipped\\KestrowCheck.exe";

// The path of `name` (a file or folder relative to the running test program's folder).
inline std::wstring BesideTests(std::wstring_view name) {
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1) + std::wstring(name);
}

}  // namespace tests
