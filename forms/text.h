#pragma once

// Texts the layer and the launcher show.

#include <string>

namespace forms {

// A whole number as its plain decimal digits: a sign where it is negative, no grouping.
std::wstring DecimalText(long long value);

}  // namespace forms
