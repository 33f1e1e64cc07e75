#include "text.h"

#include <charconv>
#include <iterator>

namespace forms {

std::wstring DecimalText(long long value) {
  // Through to_chars, not to_wstring: MinGW's to_wstring formats with the C library's printf,
  // which would bring its whole floating-point formatting into the exe for a few digits.
  char digits[24];  // the longest is "-9223372036854775808"
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  return std::wstring(std::begin(digits), end);
}

}  // namespace forms
