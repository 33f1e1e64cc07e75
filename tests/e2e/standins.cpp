#include "standins.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "forms/exceptions.h"
#include "processes.h"
#include "tests/standins/report.h"
#include "tests/support/beside_tests.h"
#include "tests/support/files.h"

namespace e2e {

namespace {

std::wstring StandinPath(const std::wstring& name, Bits bits) {
  return tests::BesideTests((bits == Bits::Thirty2 ? L"standins32\\" : L"") + name);
}

std::vector<std::wstring> ReportFiles() {
  std::vector<std::wstring> files;
  for (const tests::FolderEntry& entry : tests::FolderEntries(standin::kReportsFolder, L"*.txt"))
    files.push_back(std::wstring(standin::kReportsFolder) + L"\\" + entry.name);
  return files;
}

// Reads one key=value pair per line. Lines without an equals sign and unknown keys are skipped,
// and a key that is absent leaves its field at the default. A numeric key whose value does not
// start with a number makes std::stoul or std::stoull throw.
ChildReport ParseReport(const std::wstring& text) {
  ChildReport report;
  std::wistringstream lines(text);
  std::wstring line;
  while (std::getline(lines, line)) {
    const auto equals = line.find(L'=');
    if (equals == std::wstring::npos)
      continue;
    // The split is at the first equals sign, so a value may hold more of them: "commandline=a=b"
    // gives the key "commandline" and the value "a=b".
    const std::wstring key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == L"pid")
      report.pid = std::stoul(value);
    if (key == L"commandline")
      report.commandLine = value;
    if (key == L"directory")
      report.directory = value;
    if (key == L"startflags")
      report.startFlags = std::stoul(value);
    if (key == L"showwindow")
      report.showWindow = std::stoul(value);
    if (key == L"console")
      report.console = value == L"1";
    if (key == L"consolewindow")
      report.consoleWindow = std::stoull(value);
    if (key == L"screen")
      report.screen = value;
    if (key == L"started")
      report.started = std::stoull(value);
    if (key == L"processmachine")
      report.processMachine = std::stoul(value);
    if (key == L"nativemachine")
      report.nativeMachine = std::stoul(value);
    if (key == L"systemdllmachine")
      report.systemDllMachine = std::stoul(value);
  }
  return report;
}

}  // namespace

const char* Name(Bits bits) {
  return bits == Bits::Sixty4 ? "64-bit" : "32-bit";
}

std::optional<std::string> StandinsMissing(Bits bits) {
  if (GetFileAttributesW(StandinPath(kGuiStandin, bits).c_str()) != INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  return std::string("no ") + Name(bits) + " stand-ins were built beside the tests";
}

void InstallChild(const std::wstring& standinName, Bits bits) {
  tests::MakeChildFolder();
  // A child that was just ended may not have gone yet: Windows lets TerminateProcess return
  // before, and its file stays in use until then.
  bool copied = false;
  DWORD error = ERROR_SUCCESS;
  WaitUntil(
      [&] {
        copied = CopyFileW(StandinPath(standinName, bits).c_str(), kChildPath, FALSE) != FALSE;
        error = copied ? ERROR_SUCCESS : GetLastError();
        return copied || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED);
      },
      Within(5s));
  if (!copied)
    throw std::runtime_error("cannot install the stand-in child at C:\\KDX\\KDX.exe: " +
                             forms::WideToUtf8(forms::SystemErrorText(error)) +
                             " Is an earlier child still running?");
}

void RemoveChildProgram() {
  tests::MakeChildFolder();
  // A program that is already gone counts as removed.
  if (!DeleteFileW(kChildPath) && GetLastError() != ERROR_FILE_NOT_FOUND)
    throw std::runtime_error("cannot remove the child program; is it still running?");
}

void RemoveChildFolder() {
  RemoveChildProgram();
  if (!tests::RemoveOwnChildFolder())
    throw std::runtime_error("cannot remove the child's folder");
}

void ClearReports() {
  for (const auto& file : ReportFiles())
    DeleteFileW(file.c_str());
  CreateDirectoryW(standin::kReportsFolder, nullptr);
}

std::vector<ChildReport> Reports() {
  std::vector<ChildReport> reports;
  for (const auto& file : ReportFiles())
    reports.push_back(ParseReport(forms::Utf8ToWide(tests::FileBytes(file))));
  std::sort(reports.begin(), reports.end(),
            [](const auto& a, const auto& b) { return a.started < b.started; });
  return reports;
}

std::vector<DWORD> ReportedPids() {
  std::vector<DWORD> pids;
  // std::stoul stops at the first character that is not a digit, so "1234.txt" gives 1234; the
  // file names must therefore begin with the id.
  for (const auto& file : ReportFiles())
    pids.push_back(std::stoul(file.substr(file.find_last_of(L'\\') + 1)));
  return pids;
}

std::vector<ChildReport> WaitForReports(std::size_t count, Clock::duration timeout) {
  std::vector<ChildReport> reports;
  WaitUntil(
      [&] {
        // Each try replaces the list, so after a timeout the caller gets the last one read, which
        // may hold fewer than `count`.
        reports = Reports();
        return reports.size() >= count;
      },
      timeout);
  return reports;
}

forms::UniqueHandle FirstChild() {
  const auto reports = WaitForReports(1, StartUpDeadline());
  if (reports.size() != 1)
    return {};
  return OpenForExitCode(reports[0].pid);
}

}  // namespace e2e
