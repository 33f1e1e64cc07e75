// KestrowCheck answers, for the session it runs in, the one question an administrator asks of a
// kiosk: is the right program running under Kestrow here, and if not, why not? It looks, judges
// what it saw (checks.h) and says so, a line a check or as JSON, ending with 0 when all is well,
// 1 when something is wrong and 2 when it could not check. It changes nothing; with --try-start
// it starts the program suspended and ends it at once.

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "check_identity.h"
#include "checks.h"
#include "report.h"
#include "win32.h"

namespace check {
namespace {

// How often, and for how long, Kestrow's fields are read again where they differ from the
// screen: one of its periods, and a little more for a loaded machine.
constexpr unsigned kWatchEveryMilliseconds = 250;
constexpr double kWatchSeconds = kPeriodSeconds + 2;

SizeWatch WatchSizes(std::uint32_t kestrow, const WindowSeen& first) {
  SizeWatch watch;
  watch.firstFields = watch.lastFields = first.fields;
  watch.firstScreen = watch.lastScreen = win32::PrimaryScreen();
  const std::uint64_t start = win32::Milliseconds();
  while (!FieldsShow(watch.lastFields, watch.lastScreen)) {
    const double waited = static_cast<double>(win32::Milliseconds() - start) / 1000;
    if (waited >= kWatchSeconds)
      break;
    win32::Pause(kWatchEveryMilliseconds);
    const WindowSeen again = win32::AskWindow(kestrow);
    if (again.answer != WindowAnswer::Answered)
      break;
    watch.lastFields = again.fields;
    watch.lastScreen = win32::PrimaryScreen();
  }
  watch.seconds = static_cast<double>(win32::Milliseconds() - start) / 1000;
  return watch;
}

Seen Look(const Options& options) {
  Seen seen;
  seen.session = win32::OwnSession();
  const std::vector<std::wstring> names = {kKestrowExeName, kChildExeName};
  std::uint32_t error = 0;
  const auto before = win32::Processes(names, error);
  if (seen.session != 0) {
    if (const ProcessSeen* kestrow = ExaminedKestrow(before, seen.session)) {
      seen.examinedKestrow = kestrow->pid;
      seen.window = win32::AskWindow(kestrow->pid);
      if (seen.window.answer == WindowAnswer::Answered)
        seen.sizes = WatchSizes(kestrow->pid, seen.window);
    }
  }
  // Again, after the watch: a change of the screen's size that Kestrow took up meanwhile
  // restarted its child.
  seen.processes = win32::Processes(names, seen.processListError);
  seen.now = win32::Now();
  seen.program = win32::LookAtProgram();
  if (seen.program.head)
    seen.program.machines = win32::MachinesFor(ReadImageHeaders(*seen.program.head).machine);
  if (options.tryStart)
    seen.tryStart = win32::TryStart();
  seen.installation = win32::LookAtInstallation(kUpgradeCode, kExeComponent);
  return seen;
}

int Run(const std::vector<std::wstring>& arguments) {
  const Options options = ParseOptions(arguments);
  if (options.help) {
    win32::Write(Usage());
    return kAllIsWell;
  }
  if (!options.unknown.empty()) {
    win32::WriteError(L"KestrowCheck does not take " + options.unknown + L".\r\n\r\n" + Usage());
    return kCouldNotCheck;
  }
  const Seen seen = Look(options);
  const std::vector<Finding> findings = Judge(seen);
  if (options.json)
    win32::WriteBytes(JsonReport(findings, kVersion, seen.session));
  else
    win32::Write(TextReport(findings));
  return ExitCode(findings);
}

}  // namespace
}  // namespace check

int wmain(int argc, wchar_t** argv) {
  try {
    return check::Run(std::vector<std::wstring>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    check::win32::WriteError(L"KestrowCheck could not check: " +
                             std::wstring(error.what(), error.what() + std::strlen(error.what())) +
                             L"\r\n");
    return check::kCouldNotCheck;
  }
}
