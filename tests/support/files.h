#pragma once

// Reading a file whole, as the tests read what stand-ins, Wine and the bed wrote.

#include <optional>
#include <string>

namespace tests {

// A file's bytes; none when it cannot be read, with the error in GetLastError.
std::optional<std::string> ReadFileBytes(const std::wstring& path);
// The same, empty when it cannot be read.
inline std::string FileBytes(const std::wstring& path) {
  return ReadFileBytes(path).value_or(std::string());
}

}  // namespace tests
