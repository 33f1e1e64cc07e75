#pragma once

// What a stand-in child was given, and how Windows runs it, written where the tests look:
// C:\kestrow-tests\reports\<pid>.txt, one "key=value" line each. Nothing is written when that
// folder does not exist, as for the demo child of tools/run.

namespace standin {

inline constexpr wchar_t kReportsFolder[] = L"C:\\kestrow-tests\\reports";

void WriteReport();

}  // namespace standin
