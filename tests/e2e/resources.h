#pragma once

// The resources of the exe under test, read from its file, and copies of it that carry other
// ones: how the cases change what Kestrow.exe is built with without building it again.

#include <windows.h>

#include <string>
#include <string_view>

namespace e2e {

// Its window description and its manifest.
std::string LauncherDescription();
std::string LauncherManifest();
// Where a resource of it lies in its image, from the image's start.
ULONG_PTR LauncherResourceAddress(const wchar_t* type, const wchar_t* name);
// How a version resource begins.
struct VersionKey {
  WORD length, valueLength, type;
  wchar_t key[16];  // L"VS_VERSION_INFO"
};

// A copy of it, Kestrow.exe in C:\kestrow-tests\`folder`, that carries another description or
// manifest instead. The exe itself stays as it is.
std::wstring CopyLauncherWithDescription(const std::wstring& folder, std::string_view description);
std::wstring CopyLauncherWithManifest(const std::wstring& folder, std::string_view manifest);

// Gives the program at `exe` (a copy of the tests' own, such as C:\KDX\KDX.exe) that manifest.
void ReplaceManifest(const std::wstring& exe, std::string_view manifest);

}  // namespace e2e
