#pragma once

// Files as the tests look at them: whether one is there, and one read whole, as they read what
// stand-ins, Wine and the bed wrote.

#include <optional>
#include <string>

namespace tests {

// Whether a file or folder is there.
bool Exists(const std::wstring& path);

// A file's bytes; none when it cannot be read, with the error in GetLastError.
std::optional<std::string> ReadFileBytes(const std::wstring& path);
// The same, empty when it cannot be read.
inline std::string FileBytes(const std::wstring& path) {
  return ReadFileBytes(path).value_or(std::string());
}

}  // namespace tests
