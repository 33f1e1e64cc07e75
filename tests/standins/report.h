#pragma once

// What a stand-in child was given, written where the tests look: C:\standin-reports\<pid>.txt,
// one "key=value" line each. Nothing is written when that folder does not exist, as for the
// demo child of tools/run.

namespace standin {

inline constexpr wchar_t kReportsFolder[] = L"C:\\standin-reports";

void WriteReport();

}  // namespace standin
