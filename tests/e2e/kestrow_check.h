#pragma once

// KestrowCheck.exe, the health check, run as an administrator or a management agent runs it: a
// console program with its standard output read, in a job of its own, and its --json read back
// by a JSON parser. The check is the bed's (tests/beds.txt): the 64-bit build beside the tests, or
// the shipped 32-bit one in shipped\ beside them.

#include <windows.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "waiting.h"

namespace e2e {

std::wstring CheckUnderTestPath();

struct CheckRun {
  std::optional<DWORD> exitCode;  // nothing where it did not end in time
  std::string output;             // its standard output, as it wrote it
  std::string errorOutput;        // its standard error
  // With --json, the output as the parser read it: discarded where it is not JSON.
  nlohmann::json report = nlohmann::json::value_t::discarded;

  bool IsJson() const { return !report.is_discarded(); }
  // The check of that id in the report ({"id": ..., "status": ..., "found": ...}); null where the
  // report has none.
  nlohmann::json Check(const std::string& id) const;
  std::string Status(const std::string& id) const;  // "(no such check)" where there is none
  std::string Found(const std::string& id) const;
};

// Runs a KestrowCheck.exe (the bed's, unless given) with `arguments`, and waits until it ends or
// `timeout` has passed, when it is ended; with --json among them, its output is parsed.
CheckRun RunCheck(const std::wstring& arguments, Clock::duration timeout,
                  const std::wstring& exe = CheckUnderTestPath());
// Long enough for a check that watches Kestrow's fields for one of its periods, and more.
inline Clock::duration CheckDeadline() {
  return Within(40s);
}

// How a case names a run in its failures: the exit code and what it printed.
std::string Described(const CheckRun& run);

}  // namespace e2e
