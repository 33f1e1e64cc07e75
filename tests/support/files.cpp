#include "files.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "forms/exceptions.h"
#include "forms/handles.h"

namespace tests {

namespace {

using namespace std::chrono_literals;

constexpr auto kRetryFor = 10s;

// Removes a link itself, never what it points to.
bool RemoveLink(const std::wstring& path, bool toFolder) {
  return (toFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != FALSE;
}

bool RemoveFile(const std::wstring& path) {
  if (DeleteFileW(path.c_str()))
    return true;
  // A read-only file: the tests may have copied one.
  return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) && DeleteFileW(path.c_str());
}

}  // namespace

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  const forms::UniqueHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(GetFileSize(file.get(), nullptr)), '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    return std::nullopt;
  bytes.resize(read);
  return bytes;
}

std::string ErrorText(DWORD code) {
  return forms::WideToUtf8(forms::SystemErrorText(code)) + " (error " + std::to_string(code) + ")";
}

std::vector<FolderEntry> FolderEntries(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found{};
  const forms::UniqueFindHandle search(FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
  if (!search)
    return entries;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (FindNextFileW(search.get(), &found));
  return entries;
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RemoveTree(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return RemoveLink(folder, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  RemoveContents(folder);
  return RemoveDirectoryW(folder.c_str()) != FALSE;
}

bool RemoveContents(const std::wstring& folder, std::initializer_list<std::wstring> kept) {
  bool removed = true;
  for (const FolderEntry& entry : FolderEntries(folder)) {
    const std::wstring path = folder + L"\\" + entry.name;
    if (std::any_of(kept.begin(), kept.end(), [&](const std::wstring& keep) {
          return CompareStringOrdinal(path.c_str(), -1, keep.c_str(), -1, TRUE) == CSTR_EQUAL;
        }))
      continue;
    const bool gone = entry.isLink     ? RemoveLink(path, entry.isFolder)
                      : entry.isFolder ? RemoveTree(path)
                                       : RemoveFile(path);
    removed = gone && removed;
  }
  return removed;
}

bool Retried(const std::function<bool()>& attempt, DWORD& error) {
  const auto deadline = std::chrono::steady_clock::now() + kRetryFor;
  for (;;) {
    if (attempt()) {
      error = ERROR_SUCCESS;
      return true;
    }
    error = GetLastError();
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                       error == ERROR_LOCK_VIOLATION || error == ERROR_DIR_NOT_EMPTY;
    if (!inUse || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace tests
