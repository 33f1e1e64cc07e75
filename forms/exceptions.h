#pragma once

// The errors the layer reports in the application's standard error report.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace forms {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The system's text for an error code, without the line break it ends in.
std::wstring SystemErrorText(DWORD code);

// An error whose message is shown as it stands.
class Exception : public std::runtime_error {
 public:
  explicit Exception(std::wstring message);
  const std::wstring& Message() const { return message_; }

 private:
  std::wstring message_;
};

// The run time's input/output error: an operating-system call on a file or folder failed.
class EInOutError : public Exception {
 public:
  explicit EInOutError(DWORD errorCode);
  DWORD ErrorCode() const { return errorCode_; }

 private:
  DWORD errorCode_;
};

// The text to show for any exception: the wide message of ours, what() of any other.
std::wstring MessageOf(const std::exception& error);

}  // namespace forms
