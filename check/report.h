#pragma once

// How KestrowCheck says what it found: a line a check, or one JSON object, and its exit code.

#include <string>
#include <vector>

#include "checks.h"

namespace check {

// 0: all is well; 1: something is wrong (a problem); 2: it could not check (no problem found,
// but something could not be checked), or it was not asked right.
inline constexpr int kAllIsWell = 0;
inline constexpr int kSomethingIsWrong = 1;
inline constexpr int kCouldNotCheck = 2;

int ExitCode(const std::vector<Finding>& findings);

// "ok", "note", "problem", "skipped", "unchecked": the status as JSON gives it.
const char* StatusName(Status status);

// A line for each finding, then one that sums them up; each line ends in CR LF.
std::wstring TextReport(const std::vector<Finding>& findings);

// One JSON object: {"program": "KestrowCheck", "version": ..., "session": ..., "result": ...,
// "exitCode": ..., "checks": [{"id", "check", "status", "found", "toDo", "process", "error"}]},
// in ASCII, every other character escaped, so that a reader takes it right in any code page.
std::string JsonReport(const std::vector<Finding>& findings, const std::wstring& version,
                       std::uint32_t session);

// What --help prints.
std::wstring Usage();

}  // namespace check
