#include "runner_reading.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include <nlohmann/json.hpp>

namespace runner {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r", at)) != std::string_view::npos) {
    const auto end = text.find_first_of(" \t\r", at);
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// As GoogleTest decides it, for a suite's name or a case's: it matches "DISABLED_*" or
// "*/DISABLED_*", so "DISABLED_Rows/Suite", "Rows/DISABLED_Suite" and "DISABLED_T/0" all are.
bool IsDisabled(std::string_view name) {
  return name.starts_with("DISABLED_") || name.find("/DISABLED_") != std::string_view::npos;
}

// Whether `output` has a line that begins with `start`, then `name`, then the end of the line or
// what GoogleTest writes after a case's name (" (12 ms)").
bool HasLine(std::string_view output, std::string_view start, std::string_view name) {
  const std::string wanted = std::string(start) + std::string(name);
  for (const std::string_view line : Lines(output)) {
    const std::string_view trimmed = line.substr(0, line.find_last_not_of("\r") + 1);
    if (trimmed == wanted || trimmed.starts_with(wanted + " ("))
      return true;
  }
  return false;
}

// The report's text with each byte that is not part of well-formed UTF-8 as '?': GoogleTest
// writes a failure's message as the case gave it, and a JSON reader refuses the whole report for
// one such byte, where the runner wants the rest of the message.
std::string WellFormedUtf8(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = at(i);
    // The sequence's length, and the range its second byte must be in: no overlong form, no
    // surrogate, nothing past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    bool formed = length > 0 && i + length <= text.size() &&
                  (length == 1 || (at(i + 1) >= low && at(i + 1) <= high));
    for (std::size_t k = 2; formed && k < length; ++k)
      formed = (at(i + k) & 0xC0) == 0x80;
    if (formed)
      out.append(text.substr(i, length));
    else
      out += '?';
    i += formed ? length : 1;
  }
  return out;
}

// A skip's message as GoogleTest prints it in the output, between the case's "[ RUN      ]" and
// "[  SKIPPED ]" lines, after the line that says where it skipped ("t.cpp:9: Skipped"): its JSON
// report holds none.
std::string SkipMessageIn(std::string_view output, std::string_view name) {
  std::string message;
  bool inCase = false, inMessage = false;
  for (std::string_view line : Lines(output)) {
    line = line.substr(0, line.find_last_not_of("\r") + 1);
    if (line == "[ RUN      ] " + std::string(name)) {
      inCase = true;
      continue;
    }
    if (!inCase)
      continue;
    if (line.starts_with("[  SKIPPED ] " + std::string(name)))
      break;
    if (inMessage)
      message += std::string(line) + "\n";
    else if (line.ends_with(": Skipped"))
      inMessage = true;
  }
  return message;
}

// A failure's or a skip's message as one line: GoogleTest begins it with the file and line, which
// the case's output has, and the reason follows.
std::string Reason(const std::string& message) {
  std::vector<std::string_view> lines = Lines(message);
  const auto located = [](std::string_view line) {
    const auto colon = line.find_last_of(':');
    return colon != std::string_view::npos && colon + 1 < line.size() &&
           line.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
  };
  if (lines.size() > 1 && located(Trimmed(lines.front())))
    lines.erase(lines.begin());
  std::string reason;
  for (const std::string_view line : lines)
    if (!Trimmed(line).empty())
      reason += (reason.empty() ? "" : " ") + std::string(Trimmed(line));
  constexpr std::size_t kLongest = 300;
  if (reason.size() > kLongest)
    reason = reason.substr(0, kLongest) + "...";
  return reason;
}

// A text member of a JSON object, empty where it has none.
std::string Member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::vector<TestProgram> ParsePrograms(std::string_view text) {
  std::vector<TestProgram> programs;
  for (const std::string_view line : Lines(text)) {
    const std::string_view row = Trimmed(line);
    if (row.empty() || row.starts_with('#'))
      continue;
    std::vector<std::string> words = Words(row);
    TestProgram program{words.front(), {}};
    const auto refuse = [&](const std::string& why) {
      throw std::invalid_argument("the row of " + program.file + " " + why);
    };
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word == "x64" || word == "i686") {
        program.exes.push_back(word);
      } else if (word == "once") {
        program.once = true;
      } else if (word == "no-unix-drive") {
        program.noUnixDrive = true;
      } else if (word.starts_with("limit=")) {
        const std::string seconds = word.substr(6);
        if (seconds.empty() || seconds.find_first_not_of("0123456789") != std::string::npos ||
            seconds.size() > 5 || std::stoul(seconds) == 0)
          refuse("has a limit that is no number of seconds: " + word);
        program.limitSeconds = static_cast<unsigned>(std::stoul(seconds));
      } else {
        refuse("names what is no exe and no way to run: " + word);
      }
    }
    if (program.exes.empty())
      refuse("names no exe");
    programs.push_back(std::move(program));
  }
  return programs;
}

bool RunsIn(const TestProgram& program, const tests::Bed& bed,
            const std::vector<tests::Bed>& family) {
  const auto drives = [&](const tests::Bed& candidate) {
    return std::find(program.exes.begin(), program.exes.end(), candidate.ExeName()) !=
               program.exes.end() &&
           (!program.noUnixDrive || !candidate.unixDrive);
  };
  if (!drives(bed))
    return false;
  if (!program.once)
    return true;
  const auto first = std::find_if(family.begin(), family.end(), drives);
  return first != family.end() && first->name == bed.name;
}

Listing ListedCases(std::string_view listing) {
  Listing listed;
  std::string suite;
  for (const std::string_view line : Lines(listing)) {
    // A parameterised suite or case is followed by a comment that names its parameter.
    const std::string_view entry = Trimmed(line.substr(0, line.find('#')));
    if (entry.empty())
      continue;
    if (line.front() != ' ') {
      if (!entry.ends_with('.') || entry.find(' ') != std::string_view::npos)
        throw std::invalid_argument("a line that is neither a suite nor a case: " +
                                    std::string(Trimmed(line)));
      suite = entry;
    } else if (suite.empty()) {
      throw std::invalid_argument("a case before any suite: " + std::string(entry));
    } else {
      const bool disabled = IsDisabled(suite.substr(0, suite.size() - 1)) || IsDisabled(entry);
      (disabled ? listed.disabled : listed.cases).push_back(suite + std::string(entry));
    }
  }
  return listed;
}

std::string ExitCodeText(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, code >= 0x80000000 ? "0x%08lX" : "%lu",
                static_cast<unsigned long>(code));
  return text;
}

CaseResult Judge(std::string_view name, const CaseEnd& end) {
  if (end.timedOut)
    return {Outcome::TimedOut, "it ran past its limit of " + std::to_string(end.limitSeconds) +
                                   " s, and it and every program it started were ended"};
  // Why a report is not to be trusted, or what it says, after how the process ended.
  const std::string ended =
      end.exitCode == 0 ? std::string() : "it ended with " + ExitCodeText(end.exitCode) + ", and ";
  if (!end.report)
    return {Outcome::Failed, ended + "it wrote no report"};
  // The case's own object: "classname" and "name", as a filter names the case.
  std::vector<std::string> others;
  nlohmann::json found;
  try {
    const nlohmann::json report = nlohmann::json::parse(WellFormedUtf8(*end.report));
    for (const nlohmann::json& suite : report.at("testsuites"))
      for (const nlohmann::json& testCase : suite.at("testsuite")) {
        const std::string full = Member(testCase, "classname") + "." + Member(testCase, "name");
        if (full != name)
          others.push_back(full);
        else if (found.is_null())
          found = testCase;
      }
  } catch (const nlohmann::json::exception& fault) {
    return {Outcome::Failed, ended + "its report cannot be read: " + fault.what()};
  }
  if (found.is_null()) {
    if (others.empty())
      return {Outcome::Failed, ended + "its report holds no case: the filter matched nothing"};
    return {Outcome::Failed, ended + "its report holds " + others.front() + ", not this case"};
  }
  const std::string status = Member(found, "status");
  const std::string result = Member(found, "result");
  if (status != "RUN")
    return {Outcome::Failed, ended + "its report says it did not run (status \"" + status + "\"" +
                                 (result.empty() ? "" : ", result \"" + result + "\"") + ")"};
  if (const auto failures = found.find("failures");
      failures != found.end() && failures->is_array() && !failures->empty())
    return {Outcome::Failed, Reason(Member(failures->front(), "failure"))};
  if (end.exitCode != 0)
    return {Outcome::Failed,
            "it ended with " + ExitCodeText(end.exitCode) + " after its report was written"};
  if (!result.empty() && result != "COMPLETED" && result != "SKIPPED")
    return {Outcome::Failed, "its report says it did not complete (result \"" + result + "\")"};
  CaseResult judged{Outcome::Passed, ""};
  if (result == "SKIPPED") {
    const std::string reason = Reason(SkipMessageIn(end.output, name));
    judged = {Outcome::Skipped, reason.empty() ? "its output gives no reason" : reason};
  }
  const bool skipped = judged.outcome == Outcome::Skipped;
  const std::string_view itsEnd = skipped ? "[  SKIPPED ] " : "[       OK ] ";
  if (!HasLine(end.output, "[ RUN      ] ", name) || !HasLine(end.output, itsEnd, name))
    return {Outcome::Failed, "its report says it " + std::string(skipped ? "skipped" : "passed") +
                                 ", and its output does not show it: no \"[ RUN      ] " +
                                 std::string(name) + "\" and \"" + std::string(itsEnd) +
                                 std::string(name) + "\" (a global environment that skipped?)"};
  return judged;
}

std::vector<std::string> SkipLines(std::string_view text) {
  constexpr std::string_view kStart = "Expected skip in bed ";
  std::vector<std::string> lines;
  for (std::string_view line : Lines(text)) {
    line = Trimmed(line);
    if (line.starts_with(kStart))
      lines.emplace_back(line);
  }
  return lines;
}

std::string WhatSkipped(const std::vector<std::string>& skipLines) {
  constexpr std::string_view kStart = "Expected skip in bed ";
  // By bed, then by the difference and its reason, each case once.
  std::map<std::string, std::map<std::string, std::set<std::string>>> skipped;
  for (const std::string& line : skipLines) {
    const std::string_view rest = std::string_view(line).substr(kStart.size());
    const auto afterBed = rest.find(": ");
    const auto afterCase =
        afterBed == std::string_view::npos ? afterBed : rest.find(": ", afterBed + 2);
    if (afterCase == std::string_view::npos) {
      skipped["(a bed it does not name)"][std::string(rest)];
      continue;
    }
    skipped[std::string(rest.substr(0, afterBed))][std::string(rest.substr(afterCase + 2))].insert(
        std::string(rest.substr(afterBed + 2, afterCase - afterBed - 2)));
  }
  if (skipped.empty())
    return "";
  std::string text = "What skipped, and why:\n";
  for (const auto& [bed, reasons] : skipped) {
    text += "  in bed " + bed + ":\n";
    for (const auto& [reason, cases] : reasons) {
      text += "    " + reason + "\n";
      for (const std::string& testCase : cases)
        text += "      " + testCase + "\n";
    }
  }
  return text;
}

}  // namespace runner
