#include "resources.h"

#include <stdexcept>

#include "forms/exceptions.h"
#include "forms/handles.h"
#include "launcher.h"
#include "tests/support/own_folders.h"

namespace e2e {

namespace {

const WORD kResourceLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The manifest a program is started with (CREATEPROCESS_MANIFEST_RESOURCE_ID).
const wchar_t* const kManifestId = MAKEINTRESOURCEW(1);
const wchar_t kDescriptionName[] = L"THALVANE";

// The exe under test mapped as an image, for its resources; and where one of them is in it.
forms::UniqueModule LauncherImage() {
  forms::UniqueModule exe(
      LoadLibraryExW(ExeUnderTestPath().c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!exe)
    throw std::runtime_error("cannot read Kestrow.exe");
  return exe;
}

std::string_view FindLauncherResource(HMODULE exe, const wchar_t* type, const wchar_t* name) {
  const HRSRC resource = FindResourceExW(exe, type, name, kResourceLanguage);
  const HGLOBAL loaded = resource ? LoadResource(exe, resource) : nullptr;
  if (loaded == nullptr)
    throw std::runtime_error("cannot read a resource of Kestrow.exe");
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(exe, resource)};
}

std::string LauncherResource(const wchar_t* type, const wchar_t* name) {
  const forms::UniqueModule exe = LauncherImage();
  return std::string(FindLauncherResource(exe.get(), type, name));
}

void ReplaceResource(const std::wstring& exe, const wchar_t* type, const wchar_t* name,
                     std::string_view bytes) {
  std::string data(bytes);
  const HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  const bool updated =
      update != nullptr && UpdateResourceW(update, type, name, kResourceLanguage, data.data(),
                                           static_cast<DWORD>(data.size()));
  // Ending the update is what closes it; one that failed is thrown away.
  if (update != nullptr && !EndUpdateResourceW(update, updated ? FALSE : TRUE))
    throw std::runtime_error("cannot write " + forms::WideToUtf8(exe));
  if (!updated)
    throw std::runtime_error("cannot change a resource of " + forms::WideToUtf8(exe));
}

std::wstring CopyLauncherWithResource(const std::wstring& folder, const wchar_t* type,
                                      const wchar_t* name, std::string_view bytes) {
  const std::wstring exe = tests::TestsFolder(folder) + L"\\Kestrow.exe";
  CreateDirectoryW(tests::TestsFolder(folder).c_str(), nullptr);
  if (!CopyFileW(ExeUnderTestPath().c_str(), exe.c_str(), FALSE))
    throw std::runtime_error("cannot copy Kestrow.exe");
  ReplaceResource(exe, type, name, bytes);
  return exe;
}

}  // namespace

ULONG_PTR LauncherResourceAddress(const wchar_t* type, const wchar_t* name) {
  const forms::UniqueModule exe = LauncherImage();
  const auto bytes =
      reinterpret_cast<ULONG_PTR>(FindLauncherResource(exe.get(), type, name).data());
  // The handle of a module mapped for its resources has its low bits set.
  return bytes - (reinterpret_cast<ULONG_PTR>(exe.get()) & ~ULONG_PTR{3});
}

std::string LauncherDescription() {
  return LauncherResource(RT_RCDATA, kDescriptionName);
}

std::string LauncherManifest() {
  return LauncherResource(RT_MANIFEST, kManifestId);
}

std::wstring CopyLauncherWithDescription(const std::wstring& folder, std::string_view description) {
  return CopyLauncherWithResource(folder, RT_RCDATA, kDescriptionName, description);
}

std::wstring CopyLauncherWithManifest(const std::wstring& folder, std::string_view manifest) {
  return CopyLauncherWithResource(folder, RT_MANIFEST, kManifestId, manifest);
}

void ReplaceManifest(const std::wstring& exe, std::string_view manifest) {
  ReplaceResource(exe, RT_MANIFEST, kManifestId, manifest);
}

}  // namespace e2e
