#pragma once

// Files and folders as the tests look at them and take them away: whether one is there, one read
// whole (as they read what stand-ins, Wine and the bed wrote), what a folder holds, and a folder
// removed with all it holds, never through a link.

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tests {

// Whether a file or folder is there.
bool Exists(const std::wstring& path);

// A file's bytes; none when it cannot be read, with the error in GetLastError.
std::optional<std::string> ReadFileBytes(const std::wstring& path);
// The same, empty when it cannot be read.
inline std::string FileBytes(const std::wstring& path) {
  return ReadFileBytes(path).value_or(std::string());
}

// What Windows says of an error, with its code, as the tests' refusals name one.
std::string ErrorText(DWORD code);

// What a folder holds whose names match `pattern` (such as L"*.txt"), without "." and "..";
// nothing if it is not there. A link is a junction or a symbolic link, to a folder or a file.
struct FolderEntry {
  std::wstring name;
  bool isFolder = false;
  bool isLink = false;
};
std::vector<FolderEntry> FolderEntries(const std::wstring& folder, const wchar_t* pattern = L"*");
// Whether the path is a junction or a symbolic link itself.
bool IsLink(const std::wstring& path);
// Removes a folder and all it holds; says whether it is gone. It never follows a link: a link,
// the folder itself or one inside it, is removed itself, and what it points to stays.
bool RemoveTree(const std::wstring& folder);
// Removes all that a folder holds but the files `kept` (paths in it), as RemoveTree removes it;
// says whether all of it went.
bool RemoveContents(const std::wstring& folder, std::initializer_list<std::wstring> kept = {});

// Tries `attempt` until it succeeds or 10 s have passed, while it fails as a file in use does: as
// long as a program that was just ended may take to go, or a scanner to let go of a file. Says
// whether it succeeded, with the last error in `error`.
bool Retried(const std::function<bool()>& attempt, DWORD& error);

}  // namespace tests
