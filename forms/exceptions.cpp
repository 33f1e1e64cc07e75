/*
 * Converts between UTF-8 and wide text and builds the layer's exceptions on that. An Exception
 * keeps its message twice, as UTF-8 for what() and as the wide original, so MessageOf converts
 * only the what() of other exceptions, which it reads as UTF-8.
 */
#include "exceptions.h"

#include "handles.h"
#include "text.h"

namespace forms {

std::wstring Utf8ToWide(std::string_view text) {
  // The conversion call fails on a size of 0, so empty text returns early.
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Takes the buffer before the length is checked, so that both returns release it.
  const UniqueLocalMemory owner(buffer);
  if (length == 0)
    return L"System error " + DecimalText(code) + L".";
  std::wstring text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
    text.pop_back();
  return text;
}

// The base is initialized before message_, so the text is converted before it is moved away.
Exception::Exception(std::wstring message)
    : std::runtime_error(WideToUtf8(message)), message_(std::move(message)) {}

EInOutError::EInOutError(DWORD errorCode)
    : Exception(SystemErrorText(errorCode)), errorCode_(errorCode) {}

std::wstring MessageOf(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const Exception*>(&error))
    return ours->Message();
  return Utf8ToWide(error.what());
}

}  // namespace forms
