/*
 * Turns the list of findings into the three things the program gives back: a text report, a JSON
 * report and an exit code. The verdict comes from counting statuses, and a problem outweighs a
 * check that could not be made, in both reports and in the exit code. JsonReport takes its verdict
 * from ExitCode, while TextReport counts for itself in the same order, so a change to that order
 * has to be made in both. Nothing here prints or keeps state; each function builds a value from
 * its arguments.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>

namespace check {

namespace {

// The words for the text report, with the two statuses that affect the exit code in capitals so
// that they stand out. StatusName holds the JSON words, which programs may compare, so the two
// lists can differ.
const wchar_t* Label(Status status) {
  switch (status) {
    case Status::Ok:
      return L"ok";
    case Status::Note:
      return L"note";
    case Status::Problem:
      return L"PROBLEM";
    case Status::Skipped:
      return L"skipped";
    default:
      return L"UNCHECKED";
  }
}

std::size_t Count(const std::vector<Finding>& findings, Status status) {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(),
                    [&](const Finding& finding) { return finding.status == status; }));
}

// Chooses the noun by number: 1 gives "1 problem", 2 gives "2 problems".
std::wstring Counted(std::size_t count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// The text with every character outside printable ASCII escaped, as JSON allows.
std::string JsonString(const std::wstring& text) {
  std::string json = "\"";
  for (const wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      json += static_cast<char>(c);
    } else if (c == L'\n') {
      json += "\\n";
    } else if (c == L'\r') {
      json += "\\r";
    } else if (c == L'\t') {
      json += "\\t";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c) & 0xFFFF);
      json += escaped;
    }
  }
  return json + "\"";
}

// Widens byte by byte without decoding, so the text has to be ASCII; UTF-8 beyond that would not
// come out as the characters it stands for.
std::string JsonString(const std::string& ascii) {
  return JsonString(std::wstring(ascii.begin(), ascii.end()));
}

}  // namespace

int ExitCode(const std::vector<Finding>& findings) {
  // The order decides: one problem and two unchecked findings give 1, not 2. Notes and skipped
  // checks leave the code at 0, and so does an empty list.
  if (Count(findings, Status::Problem) > 0)
    return kSomethingIsWrong;
  if (Count(findings, Status::Unchecked) > 0)
    return kCouldNotCheck;
  return kAllIsWell;
}

const char* StatusName(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Note:
      return "note";
    case Status::Problem:
      return "problem";
    case Status::Skipped:
      return "skipped";
    default:
      return "unchecked";
  }
}

std::wstring TextReport(const std::vector<Finding>& findings) {
  std::wstring text;
  for (const auto& finding : findings) {
    std::wstring label = Label(finding.status);
    // Pads the label so that the check names line up: "ok" gets eight spaces, and "UNCHECKED", the
    // longest at nine letters, still gets one. A longer label would be cut at ten.
    label.resize(10, L' ');
    text += label + finding.check + L": " + finding.found + L".";
    if (!finding.toDo.empty())
      text += L" To do: " + finding.toDo;
    text += L"\r\n";
  }
  const std::size_t problems = Count(findings, Status::Problem);
  const std::size_t unchecked = Count(findings, Status::Unchecked);
  if (problems > 0)
    text += L"Something is wrong: " + Counted(problems, L"problem", L"problems") + L" (PROBLEM).";
  else if (unchecked > 0)
    text += L"Nothing is wrong as far as it could be checked, but " +
            Counted(unchecked, L"check", L"checks") + L" could not be made (UNCHECKED).";
  else
    text += L"All is well.";
  return text + L"\r\n";
}

std::string JsonReport(const std::vector<Finding>& findings, const std::wstring& version,
                       std::uint32_t session) {
  const int exitCode = ExitCode(findings);
  const char* result = exitCode == kAllIsWell          ? "ok"
                       : exitCode == kSomethingIsWrong ? "problem"
                                                       : "unchecked";
  std::string json =
      "{\r\n  \"program\": \"KestrowCheck\",\r\n  \"version\": " + JsonString(version) +
      ",\r\n  \"session\": " + std::to_string(session) + ",\r\n  \"result\": \"" + result +
      "\",\r\n  \"exitCode\": " + std::to_string(exitCode) + ",\r\n  \"checks\": [";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    // The comma goes before each finding but the first, so none trails after the last; an empty
    // list still gives a valid empty array.
    json += i == 0 ? "\r\n" : ",\r\n";
    json += "    {\"id\": " + JsonString(finding.id) + ", \"check\": " + JsonString(finding.check) +
            ", \"status\": \"" + StatusName(finding.status) +
            "\", \"found\": " + JsonString(finding.found) +
            ", \"toDo\": " + JsonString(finding.toDo);
    // A finding without a process or an error leaves that key out instead of writing null, so a
    // reader has to allow for its absence.
    if (finding.process)
      json += ", \"process\": " + std::to_string(*finding.process);
    if (finding.error)
      json += ", \"error\": " + std::to_string(*finding.error);
    json += "}";
  }
  return json + "\r\n  ]\r\n}\r\n";
}

// The exit codes are written out in this text, not taken from the constants, so both have to
// change together.
std::wstring Usage() {
  return L"KestrowCheck: is the right program running under Kestrow here, and if not, why not?\r\n"
         L"\r\n"
         L"  KestrowCheck [--json] [--try-start]\r\n"
         L"\r\n"
         L"It looks at the session it runs in: whether Kestrow runs there and answers, whether\r\n"
         L"the screen size it shows is the screen's, whether C:\\KDX\\KDX.exe runs as its "
         L"child,\r\n"
         L"whether Windows would start that program for this user, and how Kestrow is "
         L"installed.\r\n"
         L"It changes nothing. It prints a line a check, with what it found and, for a problem,\r\n"
         L"what to do.\r\n"
         L"\r\n"
         L"  --json       the same as one JSON object\r\n"
         L"  --try-start  also start C:\\KDX\\KDX.exe as Kestrow does, suspended, and end it\r\n"
         L"               before any of its code runs: Windows' own error for a start it "
         L"refuses\r\n"
         L"\r\n"
         L"Exit code: 0 all is well; 1 something is wrong; 2 it could not check (or was not\r\n"
         L"asked right).\r\n";
}

}  // namespace check
