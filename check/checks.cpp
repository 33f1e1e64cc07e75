/*
 * Turns what was seen of the session, the program and the installation into findings, each with a
 * status, a text of what was found and, where it helps, what to do. Judge calls one function a
 * check; these read only the facts handed to them and ask Windows nothing, so a verdict follows
 * from its Seen alone. A check whose ground is missing answers Skipped instead of dropping out, so
 * every report has the same rows in the same order. The program's checks are judged before the
 * child's, whose advice depends on them. KestrowsIn, ExaminedKestrow and FieldsShow also serve the
 * gathering side, so that both sides agree on which Kestrow is meant and when its size matches.
 */
#include "checks.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace check {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // FILETIME's 100 ns
// Windows' errors for a start it refuses that MinGW's headers do not name.
constexpr std::uint32_t kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED
constexpr std::uint32_t kInvalidImageHash = 577;   // ERROR_INVALID_IMAGE_HASH: code integrity

// The sizes are compared first because std::equal with three iterators reads b for as long as a
// lasts: a shorter b would be read past its end.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

std::wstring Number(unsigned long long value) {
  return std::to_wstring(value);
}

// The cast to unsigned makes a negative result print as Windows' headers write it: -2146762496
// becomes 0x800B0100. That is ten characters and a terminator, well within the 16.
std::wstring Hex(std::int32_t value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08X", static_cast<unsigned>(value));
  return text;
}

// "42 s", "3 min", "2 h 5 min", "3 days 4 h".
std::wstring DurationText(std::uint64_t seconds) {
  // Each division drops its remainder, so only the two largest units show: 125 s is "2 min"; 7,500
  // s is 125 minutes, hence "2 h 5 min"; 273,600 s is 76 hours, hence "3 days 4 h".
  if (seconds < 60)
    return Number(seconds) + L" s";
  const std::uint64_t minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
  if (hours == 0)
    return Number(minutes) + L" min";
  if (days == 0)
    return Number(hours) + L" h " + Number(minutes % 60) + L" min";
  return Number(days) + (days == 1 ? L" day " : L" days ") + Number(hours % 24) + L" h";
}

std::wstring Seconds(double seconds) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%.1f s", seconds);
  return text;
}

// The message is left out, colon and all, where the caller has only a number: "error 5", but
// "error 5: ..." where Windows' text was gathered too.
std::wstring ErrorText(std::uint32_t code, const std::wstring& text) {
  return L"error " + Number(code) + (text.empty() ? L"" : L": " + text);
}

std::wstring Quoted(const std::wstring& text) {
  return L"\"" + text + L"\"";
}

std::wstring Text(ScreenSize size) {
  return Number(static_cast<unsigned>(size.width)) + L" x " +
         Number(static_cast<unsigned>(size.height));
}

// Width comes first and height second, the order FieldsShow compares them in. Fewer than two
// fields give words rather than an index past the end; further fields are ignored.
std::wstring FieldsText(const std::vector<std::wstring>& fields) {
  if (fields.size() < 2)
    return L"no size";
  return fields[0] + L" x " + fields[1];
}

Finding Make(const char* id, const wchar_t* check, Status status, std::wstring found,
             std::wstring toDo = {}) {
  Finding finding;
  finding.id = id;
  finding.check = check;
  finding.status = status;
  finding.found = std::move(found);
  finding.toDo = std::move(toDo);
  return finding;
}

// The pointer leads into `processes` and lasts only as long as that vector does, unchanged. Null
// means that the id is not in this listing, as for a process that ended after an earlier one.
const ProcessSeen* FindProcess(const std::vector<ProcessSeen>& processes, std::uint32_t pid) {
  for (const auto& process : processes)
    if (process.pid == pid)
      return &process;
  return nullptr;
}

// How long a process has run, where its start could be read.
std::wstring RunningFor(const ProcessSeen& process, std::uint64_t now) {
  // A start later than `now` is possible when the clock has been set back. The difference is
  // unsigned and would wrap to an absurd duration, so nothing is said instead. Otherwise
  // 6,000,000,000 ticks between the two make 600 s, ", for 10 min".
  if (!process.created || *process.created > now)
    return {};
  return L", for " + DurationText((now - *process.created) / kTicksPerSecond);
}

// A path that could not be read is no reason to drop the process: its bare exe name stands in, and
// the text says so.
std::wstring ProcessText(const ProcessSeen& process, std::uint64_t now) {
  return L"process " + Number(process.pid) + L", " +
         process.image.value_or(process.exeName + L" (its path cannot be read)") +
         RunningFor(process, now);
}

// ---- Kestrow ----

constexpr wchar_t kRunsCheck[] = L"Kestrow runs in this session";
constexpr wchar_t kOneCheck[] = L"Only one Kestrow runs";
constexpr wchar_t kAnswersCheck[] = L"Kestrow's window answers";
constexpr wchar_t kSizeCheck[] = L"Kestrow's size is the screen's";
constexpr wchar_t kChildCheck[] = L"KDX.exe runs as Kestrow's child";

constexpr wchar_t kStartKestrow[] =
    L"Start Kestrow as the kiosk's user; installed with Autostart (msiexec /i "
    L"Kestrow-<version>.msi "
    L"/qn ADDLOCAL=Autostart) it starts at every logon.";
// Holds the marker %PID%, so it must go through WithPid before it is shown; otherwise the
// administrator would be told to end a process named by the marker.
constexpr wchar_t kRestartKestrow[] =
    L"End this Kestrow (taskkill /pid %PID% /f) and start it again, or log off and on.";

// Replaces the first marker only, which is enough for texts that have one; 5 is the marker's
// length. A text without it comes back unchanged.
std::wstring WithPid(std::wstring text, std::uint32_t pid) {
  const auto at = text.find(L"%PID%");
  if (at != std::wstring::npos)
    text.replace(at, 5, Number(pid));
  return text;
}

// Session 0 belongs to services, and the gathering side examines no Kestrow there. The checks on a
// running Kestrow test this so that its absence there is not reported as a fault of the kiosk.
bool InServicesSession(const Seen& seen) {
  return seen.session == 0;
}

// What would make the list of processes meaningless is ruled out first. In session 0, or after a
// failed listing, an empty list proves nothing, so those cases end as Unchecked before the list is
// used to say that no Kestrow runs.
Finding KestrowRuns(const Seen& seen) {
  if (InServicesSession(seen))
    return Make("kestrow-runs", kRunsCheck, Status::Unchecked,
                L"this runs in session 0, the services' session, where nobody logs on and no "
                L"Kestrow runs",
                L"Run KestrowCheck in the kiosk's session, as its user: in a management agent's "
                L"script, with the logged-on user's credentials.");
  if (seen.processListError != 0)
    return Make("kestrow-runs", kRunsCheck, Status::Unchecked,
                L"the processes cannot be listed: " + ErrorText(seen.processListError, {}),
                L"Run KestrowCheck again; if this stays, run it as the kiosk's user.");
  const auto kestrows = KestrowsIn(seen.processes, seen.session);
  // The process whose window was asked is preferred to the first in the new listing, so that this
  // finding and those on the window speak of the same Kestrow. It is looked up again because the
  // list was taken anew after the size was watched, and it may have ended meanwhile.
  const ProcessSeen* examined =
      seen.examinedKestrow ? FindProcess(seen.processes, *seen.examinedKestrow) : nullptr;
  // Reached when the examined Kestrow has gone, or none ran at the first look, while one runs now.
  // It is reported as running, but ExaminedOf has no such fallback: the checks on the window, the
  // size and the child are then skipped, since nothing was asked of this process.
  if (examined == nullptr && !kestrows.empty())
    examined = kestrows.front();
  if (examined == nullptr)
    return Make("kestrow-runs", kRunsCheck, Status::Problem,
                L"no Kestrow.exe runs in session " + Number(seen.session), kStartKestrow);
  Finding finding = Make("kestrow-runs", kRunsCheck, Status::Ok, ProcessText(*examined, seen.now));
  finding.process = examined->pid;
  return finding;
}

// With no Kestrow to count, KestrowRuns has already given the reason, so this check is skipped and
// one cause does not make two problems.
Finding OneKestrow(const Seen& seen) {
  const auto kestrows = KestrowsIn(seen.processes, seen.session);
  if (InServicesSession(seen) || seen.processListError != 0 || kestrows.empty())
    return Make("one-kestrow", kOneCheck, Status::Skipped, L"no Kestrow to count");
  if (kestrows.size() == 1)
    return Make("one-kestrow", kOneCheck, Status::Ok, L"one Kestrow in this session");
  // The separator goes before each id but the first: 412 and 1880 become "412, 1880".
  std::wstring pids;
  for (const auto* kestrow : kestrows)
    pids += (pids.empty() ? L"" : L", ") + Number(kestrow->pid);
  return Make("one-kestrow", kOneCheck, Status::Problem,
              Number(kestrows.size()) + L" Kestrows run in this session (processes " + pids +
                  L"), each with a KDX.exe of its own; the checks here look at process " +
                  Number(kestrows.front()->pid) + L", the longest running",
              L"End the Kestrows started by hand, usually all but the one that logon started "
              L"(taskkill /pid PID), and start Kestrow one way only: Autostart or a shortcut in "
              L"the Startup folder.");
}

// The gate for the checks on the window, the size and the child. It gives null in session 0, where
// no Kestrow was examined, and where the examined one is missing from the later listing, since
// what its window said then describes a program that has gone.
const ProcessSeen* ExaminedOf(const Seen& seen) {
  if (InServicesSession(seen) || !seen.examinedKestrow)
    return nullptr;
  return FindProcess(seen.processes, *seen.examinedKestrow);
}

Finding KestrowAnswers(const Seen& seen) {
  const ProcessSeen* kestrow = ExaminedOf(seen);
  const WindowSeen& window = seen.window;
  // NotAsked is dealt with here, so the switch below needs no case for it, and its default means a
  // window that was asked and failed in some other way.
  if (kestrow == nullptr || window.answer == WindowAnswer::NotAsked)
    return Make("kestrow-answers", kAnswersCheck, Status::Skipped, L"no Kestrow to ask");
  Finding finding;
  switch (window.answer) {
    // An error report on the screen is quoted but leaves the status at Ok: this check is about
    // whether the window answers, and it did. What the report complains of is for the other checks
    // to judge.
    case WindowAnswer::Answered: {
      std::wstring found = L"its window " + Quoted(kWindowCaption) + L" answers";
      for (const auto& report : window.errorReports)
        found += L"; it shows an error report: " + Quoted(report);
      finding = Make("kestrow-answers", kAnswersCheck, Status::Ok, found);
      break;
    }
    // A Kestrow that is just starting looks the same as one that failed to make its window, so the
    // advice is to check again first and to restart it only if this stays.
    case WindowAnswer::NoWindow:
      finding = Make("kestrow-answers", kAnswersCheck, Status::Problem,
                     L"Kestrow has no window " + Quoted(kWindowCaption) +
                         L": it is starting, or it could not make its window",
                     L"Run KestrowCheck again in a few seconds; if this stays, " +
                         WithPid(kRestartKestrow, kestrow->pid));
      break;
    case WindowAnswer::Hung:
      finding = Make("kestrow-answers", kAnswersCheck, Status::Problem,
                     L"its window " + Quoted(kWindowCaption) +
                         L" does not answer: Kestrow is hung, and watches nothing",
                     WithPid(kRestartKestrow, kestrow->pid));
      break;
    // Windows blocks messages from a program to the window of one with higher rights. That says
    // nothing about Kestrow's health, so the result is Unchecked and the advice is to repeat the
    // check with equal rights.
    case WindowAnswer::Refused:
      finding = Make("kestrow-answers", kAnswersCheck, Status::Unchecked,
                     L"Windows lets no message of this program through to its window (" +
                         ErrorText(window.error, {}) +
                         L"): Kestrow runs with higher rights than this check, elevated",
                     L"Run KestrowCheck with Kestrow's rights: elevated, as Kestrow runs (and see "
                     L"\"Elevated without asking\" in the guide).");
      break;
    default:
      finding = Make("kestrow-answers", kAnswersCheck, Status::Unchecked,
                     L"its window cannot be asked: " + ErrorText(window.error, {}),
                     L"Run KestrowCheck again.");
      break;
  }
  // Set after the switch because each case assigns a whole new finding, which would wipe an id set
  // earlier.
  finding.process = kestrow->pid;
  return finding;
}

// Judges from the first reading, then the last, then the time between them. Say the fields show
// 1024 x 768 on a screen of 1920 x 1080: if they later read 1920 and 1080, Kestrow was only
// waiting for its next look and the result is Ok; if they never do, the length of the watch
// decides between Unchecked and Problem.
Finding ScreenSizeMatches(const Seen& seen) {
  if (ExaminedOf(seen) == nullptr || seen.window.answer != WindowAnswer::Answered || !seen.sizes)
    return Make(
        "screen-size", kSizeCheck, Status::Skipped,
        ExaminedOf(seen) == nullptr ? L"no Kestrow to ask" : L"Kestrow's window did not answer");
  const SizeWatch& watch = *seen.sizes;
  // The usual case on a healthy kiosk: the first readings agree, so the watch ended at once
  // without a pause.
  if (FieldsShow(watch.firstFields, watch.firstScreen))
    return Make(
        "screen-size", kSizeCheck, Status::Ok,
        L"Kestrow shows " + FieldsText(watch.firstFields) + L", the size of the primary screen");
  const std::wstring before = L"Kestrow showed " + FieldsText(watch.firstFields) +
                              L" where the primary screen was " + Text(watch.firstScreen);
  // The last fields are held against the last screen, not the first, because the screen may have
  // changed again during the watch. The text names the size that was finally taken up.
  if (FieldsShow(watch.lastFields, watch.lastScreen))
    return Make("screen-size", kSizeCheck, Status::Ok,
                before + L": it had not looked yet, and took " + Text(watch.lastScreen) +
                    L" up after " + Seconds(watch.seconds) + L", as it looks every " +
                    Number(static_cast<unsigned>(kPeriodSeconds)) + L" s");
  const std::wstring now = L"Kestrow shows " + FieldsText(watch.lastFields) +
                           L" and the primary screen is " + Text(watch.lastScreen);
  // The watch runs longer than one period unless the window stops answering. If it broke off
  // before a full period, Kestrow may not have had its turn to look, so a mismatch proves nothing
  // yet. From a full period on, it counts as a problem.
  if (watch.seconds < kPeriodSeconds)
    return Make("screen-size", kSizeCheck, Status::Unchecked,
                now + L", and its window stopped answering after " + Seconds(watch.seconds) +
                    L", before it would have looked again",
                L"Run KestrowCheck again.");
  // ExaminedOf cannot be null here, since the first test of this function has returned in that
  // case; moving or loosening that test would make this a null dereference.
  return Make("screen-size", kSizeCheck, Status::Problem,
              now + L", and it did not take the screen's size up in the " + Seconds(watch.seconds) +
                  L" watched: it no longer follows the screen",
              WithPid(kRestartKestrow, ExaminedOf(seen)->pid));
}

// The newest KDX.exe that `kestrow` started: a child by its parent's id, started after it (so
// not a process that got an id Windows had given out before).
const ProcessSeen* ChildOf(const ProcessSeen& kestrow, const std::vector<ProcessSeen>& processes) {
  const ProcessSeen* newest = nullptr;
  for (const auto& process : processes) {
    // Both conditions are needed: the parent's id ties the process to this Kestrow, and the name
    // leaves out anything else that may carry the same parent id.
    if (process.parentPid != kestrow.pid || !EqualsIgnoringCase(process.exeName, kChildExeName))
      continue;
    // A process keeps its parent's id after the parent has ended, and Windows may give that id to
    // a new process. A KDX.exe started at 100 whose parent id is 412 is thus no child of a Kestrow
    // 412 that started at 500. Where either start is unreadable the test cannot be made, and the
    // process is kept.
    if (process.created && kestrow.created && *process.created < *kestrow.created)
      continue;
    // An unreadable start counts as 0, so such a process loses to one whose start is known.
    // Between equal starts, >= lets the later in the list win.
    if (newest == nullptr || process.created.value_or(0) >= newest->created.value_or(0))
      newest = &process;
  }
  return newest;
}

// Note, Unchecked and Skipped do not count: an unsigned program, for instance, is only a Note and
// must not lead ChildRuns to say that Windows would not start it.
bool AnyProblem(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& finding) { return finding.status == Status::Problem; });
}

// Needs the findings on the program as well as what was seen, because a missing child has the same
// look whatever its cause, and only those findings can tell the administrator where to go next.
Finding ChildRuns(const Seen& seen, const std::vector<Finding>& programFindings) {
  const ProcessSeen* kestrow = ExaminedOf(seen);
  if (kestrow == nullptr)
    return Make("child-runs", kChildCheck, Status::Skipped, L"no Kestrow to look at");
  if (const ProcessSeen* child = ChildOf(*kestrow, seen.processes)) {
    Finding finding;
    // Compares paths only where the child's path could be read; otherwise the child counts as Ok,
    // and ProcessText says that its path is unknown. Case is ignored, as Windows does for file
    // names.
    if (child->image && !EqualsIgnoringCase(*child->image, kChildPath))
      finding = Make("child-runs", kChildCheck, Status::Problem,
                     L"Kestrow's KDX.exe, process " + Number(child->pid) + L", runs from " +
                         *child->image + L", not from " + kChildPath,
                     std::wstring(L"Look at what ") + kChildFolder + L" leads to: Kestrow starts " +
                         kChildPath + L", and a junction or link there starts another program.");
    else
      finding = Make("child-runs", kChildCheck, Status::Ok, ProcessText(*child, seen.now));
    finding.process = child->pid;
    return finding;
  }
  // A KDX.exe in this session that ChildOf did not accept is named too: someone may see the
  // program on the screen and wonder why the check says that it is missing.
  std::wstring found =
      L"no KDX.exe runs as the child of Kestrow (process " + Number(kestrow->pid) + L")";
  for (const auto& process : seen.processes)
    if (EqualsIgnoringCase(process.exeName, kChildExeName) && process.session == seen.session)
      found += L"; a KDX.exe that this Kestrow did not start runs: process " + Number(process.pid);
  // The advice goes from the strongest evidence to the weakest. A known problem with the program
  // comes first, a refused trial start included, since that is one of programFindings. Next comes
  // a trial start that worked, which shows that the child must have ended. With neither, the cause
  // stays open and a trial start is suggested.
  std::wstring toDo;
  if (AnyProblem(programFindings))
    toDo = std::wstring(L"Windows would not start ") + kChildPath +
           L": see the checks below. Once it would, restart Kestrow, which starts it.";
  else if (seen.tryStart && seen.tryStart->started)
    toDo =
        L"Windows starts it, so it has ended since Kestrow started it: Kestrow starts it again "
        L"at the next change of the screen's size, or when Kestrow starts again. If it "
        L"crashed, Event Viewer says so (Windows Logs > Application, event 1000).";
  else
    toDo =
        L"It has ended, or Kestrow's start of it failed for a reason that only a start shows: "
        L"KestrowCheck --try-start tries one as Kestrow does. Kestrow starts it again at the "
        L"next change of the screen's size, or when Kestrow starts again.";
  return Make("child-runs", kChildCheck, Status::Problem, found, toDo);
}

// ---- The program ----

constexpr wchar_t kFolderCheck[] = L"C:\\KDX is there";
constexpr wchar_t kFileCheck[] = L"C:\\KDX\\KDX.exe is there";
constexpr wchar_t kImageCheck[] = L"KDX.exe is a program this Windows runs";
constexpr wchar_t kLevelCheck[] = L"KDX.exe asks for no elevation";
constexpr wchar_t kProgramSignatureCheck[] = L"KDX.exe's signature";
constexpr wchar_t kTryStartCheck[] = L"Windows starts KDX.exe for this user";

constexpr wchar_t kPutTheProgramThere[] =
    L"Put the program at C:\\KDX\\KDX.exe, then restart Kestrow: it starts the program when it "
    L"starts, and at each change of the screen's size.";
constexpr wchar_t kPutTheRightProgramThere[] =
    L"Put the program itself at C:\\KDX\\KDX.exe: Windows refuses to start this file "
    L"(KestrowCheck --try-start shows its error).";

// The first link of a chain: ProgramFile is skipped unless this path is a folder, ProgramImage
// unless there is a file in it, and the checks on level and signature unless that file is a
// runnable program. One missing folder so shows as one problem and not as five.
Finding ProgramFolder(const ProgramSeen& program) {
  switch (program.folder.kind) {
    case PathKind::Folder:
      return Make("program-folder", kFolderCheck, Status::Ok, L"C:\\KDX is a folder");
    case PathKind::File:
      return Make("program-folder", kFolderCheck, Status::Problem,
                  L"C:\\KDX is a file, not a folder", kPutTheProgramThere);
    case PathKind::Missing:
      return Make("program-folder", kFolderCheck, Status::Problem,
                  L"C:\\KDX is missing (" + ErrorText(program.folder.error, {}) +
                      L"): Kestrow shows an error report at its start and at each change of the "
                      L"screen's size, and starts nothing",
                  L"Put the program at C:\\KDX\\KDX.exe and lock the folder down (\"Lock down "
                  L"C:\\KDX\" in the guide), then restart Kestrow.");
    // The remaining kinds mean that the look itself failed, which does not show that the folder is
    // missing or wrong; hence Unchecked, not Problem.
    default:
      return Make("program-folder", kFolderCheck, Status::Unchecked,
                  L"C:\\KDX cannot be looked at: " + ErrorText(program.folder.error, {}),
                  L"Run KestrowCheck as the kiosk's user.");
  }
}

Finding ProgramFile(const ProgramSeen& program) {
  if (program.folder.kind != PathKind::Folder)
    return Make("program-file", kFileCheck, Status::Skipped, L"there is no folder C:\\KDX");
  switch (program.file.kind) {
    case PathKind::File:
      return Make("program-file", kFileCheck, Status::Ok,
                  L"C:\\KDX\\KDX.exe is a file of " + Number(program.file.bytes) + L" bytes");
    case PathKind::Folder:
      return Make("program-file", kFileCheck, Status::Problem,
                  L"C:\\KDX\\KDX.exe is a folder, not a program", kPutTheProgramThere);
    case PathKind::Missing:
      return Make("program-file", kFileCheck, Status::Problem,
                  L"C:\\KDX\\KDX.exe is missing (" + ErrorText(program.file.error, {}) +
                      L"): Kestrow starts nothing, and says nothing",
                  kPutTheProgramThere);
    default:
      return Make("program-file", kFileCheck, Status::Unchecked,
                  L"C:\\KDX\\KDX.exe cannot be looked at: " + ErrorText(program.file.error, {}),
                  L"Run KestrowCheck as the kiosk's user.");
  }
}

// Windows' own answer decides wherever there is one, even against the rules below; they serve only
// where it could not be asked.
bool MachineRuns(std::uint16_t machine, const MachineSupport& support) {
  if (support.runsImageMachine)
    return *support.runsImageMachine;
  if (machine == support.native)
    return true;
  // WoW64, where Windows cannot be asked (before Windows 11).
  const bool wow64Host = support.native == IMAGE_FILE_MACHINE_AMD64 ||
                         support.native == IMAGE_FILE_MACHINE_ARM64 ||
                         support.native == IMAGE_FILE_MACHINE_IA64;
  // By these rules an I386 program runs on an AMD64, ARM64 or IA64 Windows and an ARMNT one on
  // ARM64 only. An AMD64 program on ARM64 gets a no here, so it passes only if Windows itself has
  // said that it runs it.
  return (machine == IMAGE_FILE_MACHINE_I386 && wow64Host) ||
         (machine == IMAGE_FILE_MACHINE_ARMNT && support.native == IMAGE_FILE_MACHINE_ARM64);
}

// The headers of a file that is a program this Windows runs, or nothing.
std::optional<ImageHeaders> RunnableImage(const ProgramSeen& program) {
  // The checks on the level and the signature use this as their gate, and ProgramImage uses it for
  // its last test, so a new condition here changes all three.
  if (program.file.kind != PathKind::File || !program.head)
    return std::nullopt;
  const ImageHeaders headers = ReadImageHeaders(*program.head);
  // Other subsystems, such as that of drivers, are marked in files with valid program headers too,
  // but Windows does not start those as ordinary programs.
  const bool startable = headers.subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI ||
                         headers.subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
  if (headers.kind != ImageKind::Program || !startable ||
      !MachineRuns(headers.machine, program.machines))
    return std::nullopt;
  return headers;
}

// Goes from the general to the particular: whether the file can be read, what kind of file it is,
// for which processor, and for which subsystem. The first failure is the one reported, because the
// later questions have no meaning without the earlier ones.
Finding ProgramImage(const ProgramSeen& program) {
  if (program.file.kind != PathKind::File)
    return Make("program-image", kImageCheck, Status::Skipped, L"there is no file to look at");
  if (!program.head) {
    // Being refused the right to read is a finding in itself, since a start by the same user would
    // fail as well. Any other read error, such as another program holding the file, may pass, so
    // it is only Unchecked.
    if (program.readError == ERROR_ACCESS_DENIED)
      return Make("program-image", kImageCheck, Status::Problem,
                  L"this user may not read C:\\KDX\\KDX.exe (" + ErrorText(program.readError, {}) +
                      L"): Windows starts a program only for a user who may read it",
                  L"Give Users read and execute on C:\\KDX (\"Lock down C:\\KDX\" in the guide).");
    return Make("program-image", kImageCheck, Status::Unchecked,
                L"C:\\KDX\\KDX.exe cannot be read: " + ErrorText(program.readError, {}),
                L"Run KestrowCheck again, as the kiosk's user.");
  }
  const ImageHeaders headers = ReadImageHeaders(*program.head);
  switch (headers.kind) {
    case ImageKind::Empty:
      return Make("program-image", kImageCheck, Status::Problem,
                  L"C:\\KDX\\KDX.exe is empty, not a program", kPutTheRightProgramThere);
    case ImageKind::NotAProgram:
      return Make("program-image", kImageCheck, Status::Problem,
                  L"C:\\KDX\\KDX.exe is not a program: it does not begin as a Windows program does",
                  kPutTheRightProgramThere);
    case ImageKind::NotWindows32:
      return Make("program-image", kImageCheck, Status::Problem,
                  L"C:\\KDX\\KDX.exe is not a 32-bit or 64-bit Windows program: an MS-DOS or "
                  L"16-bit one, or one whose headers are damaged",
                  kPutTheRightProgramThere);
    case ImageKind::Library:
      return Make("program-image", kImageCheck, Status::Problem,
                  L"C:\\KDX\\KDX.exe is a DLL, not a program", kPutTheRightProgramThere);
    // The one kind that goes on to the tests after the switch; all the others have returned.
    case ImageKind::Program:
      break;
  }
  const std::wstring what = std::wstring(headers.pe32Plus ? L"a 64-bit (" : L"a 32-bit (") +
                            MachineName(headers.machine) + L") " +
                            SubsystemName(headers.subsystem) + L" program";
  // Tested before the subsystem, so that a program for the wrong processor gets the advice to use
  // another build and not the one to replace the file.
  if (!MachineRuns(headers.machine, program.machines))
    return Make(
        "program-image", kImageCheck, Status::Problem,
        what + L", which this Windows (" + MachineName(program.machines.native) + L") does not run",
        L"Put the program's build for " + MachineName(program.machines.native) +
            L" at C:\\KDX\\KDX.exe.");
  // The file, its head, its kind and its machine have all passed by now, so RunnableImage can only
  // fail over the subsystem, which is why the text speaks of nothing else.
  if (!RunnableImage(program))
    return Make("program-image", kImageCheck, Status::Problem,
                what + L": Windows starts only GUI and console programs so",
                kPutTheRightProgramThere);
  return Make("program-image", kImageCheck, Status::Ok, what + L", which this Windows runs");
}

// Foretells from the manifest whether Windows would refuse the start for want of elevation. The
// level alone does not settle it: the same manifest can be a problem, a note or fine, depending on
// the rights of the user who runs this check.
Finding ExecutionLevelAsked(const ProgramSeen& program) {
  if (!RunnableImage(program))
    return Make("execution-level", kLevelCheck, Status::Skipped, L"there is no program to look at");
  if (!program.manifest)
    return Make("execution-level", kLevelCheck, Status::Ok,
                L"it carries no manifest: Windows starts it with this user's rights");
  const RequestedPrivileges asked = ReadRequestedPrivileges(*program.manifest);
  const std::wstring level = asked.levelText.empty() ? L"none" : asked.levelText;
  // The ending that the refusals share. Kestrow's start of a program cannot bring up the prompt
  // for elevation, so Windows answers it with error 740 instead.
  constexpr wchar_t kRefused[] =
      L": Windows refuses Kestrow's start of it (error 740, the requested operation requires "
      L"elevation)";
  // Must come before the switch: a manifest with the level asInvoker and uiAccess="true" would
  // otherwise be passed as Ok by the first case, though its start is refused.
  if (asked.uiAccess)
    return Make("execution-level", kLevelCheck, Status::Problem,
                L"its manifest asks for UI access (uiAccess=\"true\"), which Windows grants only "
                L"to a signed program in Program Files or System32, started through its shell" +
                    std::wstring(kRefused),
                L"Use a build of the program whose manifest asks for uiAccess=\"false\".");
  switch (asked.level) {
    case ExecutionLevel::AsInvoker:
      return Make("execution-level", kLevelCheck, Status::Ok,
                  L"its manifest asks for the level " + level +
                      L": Windows starts it with this user's rights");
    // An elevated user's programs already have the rights that are asked for, so the start works.
    // It is a Note rather than Ok because the kiosk's program then runs with an administrator's
    // rights, which the administrator should know.
    case ExecutionLevel::RequireAdministrator:
      if (program.elevation.elevated)
        return Make("execution-level", kLevelCheck, Status::Note,
                    L"its manifest asks for elevation (requireAdministrator), and this user's "
                    L"programs run elevated, Kestrow and KDX.exe too (\"Elevated without asking\" "
                    L"in the guide)");
      return Make(
          "execution-level", kLevelCheck, Status::Problem,
          L"its manifest asks for elevation (requireAdministrator)" + std::wstring(kRefused),
          L"Use a build of the program that asks for asInvoker and needs no "
          L"administrator's rights: Kestrow cannot elevate it.");
    // This level asks for the most that the user can have, so there are three outcomes. An
    // administrator running unelevated would have to be elevated, which is refused; one already
    // elevated gets a Note; for a standard user the highest is what they have, so that is Ok.
    case ExecutionLevel::HighestAvailable:
      if (program.elevation.limited)
        return Make("execution-level", kLevelCheck, Status::Problem,
                    L"its manifest asks for highestAvailable, and this user is an administrator "
                    L"whose programs run unelevated, so Windows would elevate it" +
                        std::wstring(kRefused),
                    L"Sign the kiosk in as a standard user, for whom it runs with that user's "
                    L"rights, or use a build of the program that asks for asInvoker.");
      return Make("execution-level", kLevelCheck,
                  program.elevation.elevated ? Status::Note : Status::Ok,
                  program.elevation.elevated
                      ? L"its manifest asks for highestAvailable, and this user's programs run "
                        L"elevated: so does KDX.exe (\"Elevated without asking\" in the guide)"
                      : L"its manifest asks for highestAvailable, which for this standard user "
                        L"is the user's own rights");
    // A level that is not known makes the manifest itself invalid. The start then fails with a
    // side-by-side error and not with 740, so the shared ending is not used here.
    default:
      return Make("execution-level", kLevelCheck, Status::Problem,
                  L"its manifest asks for an execution level that Windows does not know, " +
                      Quoted(asked.levelText) +
                      L": Windows refuses to start it (error 14001, a side-by-side error)",
                  L"Use a build of the program with a valid manifest (asInvoker).");
  }
}

// Tells a file without a signature from one whose signature is bad, which SignatureOf reports
// quite differently: the first is a Note, the second a Problem.
bool Unsigned(const SignatureSeen& signature) {
  const auto is = [](std::int32_t code, HRESULT known) {
    return code == static_cast<std::int32_t>(known);
  };
  // Windows finds nothing that can read a signature from this form of file, so it cannot carry
  // one; the last error is not needed to decide this.
  if (is(signature.result, TRUST_E_SUBJECT_FORM_UNKNOWN) ||
      is(signature.result, TRUST_E_PROVIDER_UNKNOWN))
    return true;
  // WinVerifyTrust says TRUST_E_NOSIGNATURE of a damaged signature too; the error it leaves
  // tells them apart.
  return is(signature.result, TRUST_E_NOSIGNATURE) &&
         (is(signature.lastError, TRUST_E_NOSIGNATURE) ||
          is(signature.lastError, TRUST_E_SUBJECT_FORM_UNKNOWN) ||
          is(signature.lastError, TRUST_E_PROVIDER_UNKNOWN));
}

// Serves both the program and the installed Kestrow.exe; the callers supply the words that differ.
// unsignedMeans is joined directly to "is not signed", so it must bring its own punctuation.
// Without a signature to judge, whyNone is the whole finding and `file` is not used.
Finding SignatureOf(const char* id, const wchar_t* check, const std::wstring& file,
                    const std::optional<SignatureSeen>& seen, const wchar_t* unsignedMeans,
                    const wchar_t* whyNone) {
  if (!seen)
    return Make(id, check, Status::Skipped, whyNone);
  const SignatureSeen& signature = *seen;
  const std::wstring signer = signature.signer.empty() ? L"" : L" by " + signature.signer;
  // Put together for every result but shown only with the bad ones, in the form " (0x80096010:
  // text)", or with the number alone where Windows gave no text.
  const std::wstring why = L" (" + Hex(signature.result) +
                           (signature.resultText.empty() ? L"" : L": " + signature.resultText) +
                           L")";
  const auto is = [&](HRESULT known) {
    return signature.result == static_cast<std::int32_t>(known);
  };
  // The order of the branches matters. Unsigned comes before the failures, or an unsigned file
  // would end in the last branch as a signature that does not verify. A damaged one that
  // WinVerifyTrust reports as TRUST_E_NOSIGNATURE with the last error TRUST_E_BAD_DIGEST passes by
  // Unsigned and does end there, since the named cases look only at the result.
  Finding finding;
  if (signature.result == 0)
    finding = Make(id, check, Status::Ok,
                   file + L" is signed" + signer +
                       L", and its signature "
                       L"verifies");
  else if (Unsigned(signature))
    finding = Make(id, check, Status::Note, file + L" is not signed" + unsignedMeans);
  else if (is(TRUST_E_BAD_DIGEST))
    finding = Make(id, check, Status::Problem,
                   file +
                       L"'s signature does not match it: the file has changed since it was "
                       L"signed" +
                       why,
                   L"Put the signed file back from its release: something has changed it.");
  else if (is(CERT_E_UNTRUSTEDROOT) || is(CERT_E_CHAINING) || is(TRUST_E_EXPLICIT_DISTRUST) ||
           is(CERT_E_UNTRUSTEDTESTROOT))
    finding = Make(id, check, Status::Problem,
                   file + L" is signed" + signer +
                       L", by a certificate this machine does not "
                       L"trust" +
                       why,
                   L"Trust the publisher's certificate on the kiosks (\"Trust the publisher\" in "
                   L"the guide), or use a release signed by one they trust.");
  else if (is(CERT_E_EXPIRED))
    finding = Make(id, check, Status::Problem,
                   file + L" is signed" + signer +
                       L" by a certificate that has ended, with no "
                       L"time stamp" +
                       why,
                   L"Use a release signed with a time stamp, or by a certificate still valid.");
  else if (is(CRYPT_E_FILE_ERROR))
    finding = Make(id, check, Status::Unchecked, file + L" cannot be read for its signature" + why,
                   L"Run KestrowCheck again, as the kiosk's user.");
  else
    finding = Make(id, check, Status::Problem, file + L"'s signature does not verify" + why,
                   L"Put the signed file back from its release.");
  // The code is kept only where something is wrong or undecided. An unsigned file has a result
  // other than 0 as well, but its finding is a Note, and an error number beside it would look like
  // a failure.
  if (finding.status == Status::Problem || finding.status == Status::Unchecked)
    finding.error = static_cast<std::uint32_t>(signature.result);
  return finding;
}

// Gives only the next step, since the finding already shows the error's number and Windows' text
// for it. The codes are those of a refused start, grouped by the remedy they share and not by how
// Windows describes them.
std::wstring ToDoForStartError(std::uint32_t error) {
  switch (error) {
    case kElevationRequired:
      return L"It asks for elevation, through its manifest or Windows' compatibility settings for "
             L"it: use a build of the program that runs with the user's own rights. Kestrow "
             L"cannot elevate it.";
    case ERROR_ACCESS_DISABLED_BY_POLICY:
      return L"AppLocker or Software Restriction Policies block it: allow C:\\KDX\\KDX.exe by a "
             L"rule (publisher or path) for the kiosk's users. Event Viewer: Applications and "
             L"Services Logs > Microsoft > Windows > AppLocker > EXE and DLL, event 8004.";
    case kInvalidImageHash:
      return L"Windows Defender Application Control (WDAC) blocks it, or its signature does not "
             L"verify: allow it in the policy (a publisher or file rule). Event Viewer: "
             L"Applications and Services Logs > Microsoft > Windows > CodeIntegrity > "
             L"Operational, event 3077.";
    // These all say that there is a file but that Windows cannot load it as a program here, so
    // they share the advice that ProgramImage gives for the same trouble.
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_BAD_FORMAT:
    case ERROR_FILE_INVALID:
      return kPutTheRightProgramThere;
    // ERROR_DIRECTORY stands with the missing paths because a start fails with it when the folder
    // to start in is not valid.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return kPutTheProgramThere;
    case ERROR_ACCESS_DENIED:
      return L"This user may not run it: give Users read and execute on C:\\KDX (\"Lock down "
             L"C:\\KDX\" in the guide).";
    case ERROR_SXS_CANT_GEN_ACTCTX:
      return L"Its manifest, or an assembly it names, is wrong or missing: Event Viewer, Windows "
             L"Logs > Application, source SideBySide, says which.";
    default:
      return L"Windows' message says why. Start C:\\KDX\\KDX.exe by hand as this user to see "
             L"more.";
  }
}

// Reports the trial start, which is made only when it was asked for; the usual run is Skipped with
// a hint at the option. A start that worked counts as Ok only if the process could be ended again.
Finding TryStart(const Seen& seen) {
  if (!seen.tryStart)
    return Make("try-start", kTryStartCheck, Status::Skipped,
                L"not tried: KestrowCheck --try-start starts it as Kestrow does, suspended, and "
                L"ends it at once");
  const StartTried& tried = *seen.tryStart;
  Finding finding;
  // The process was started suspended, so ending it at once means that none of the program's code
  // has run. One that could not be ended is still there, hence the Problem below, with its id so
  // that it can be ended by hand.
  if (tried.started && tried.ended)
    finding = Make("try-start", kTryStartCheck, Status::Ok,
                   L"Windows started it as Kestrow does (process " + Number(tried.pid) +
                       L", suspended), and it was ended before any of its code ran");
  else if (tried.started)
    finding = Make("try-start", kTryStartCheck, Status::Problem,
                   L"Windows started it (process " + Number(tried.pid) +
                       L", suspended), and it could not be ended",
                   L"End it: taskkill /pid " + Number(tried.pid) + L" /f.");
  else {
    finding = Make("try-start", kTryStartCheck, Status::Problem,
                   L"Windows refuses to start it: " + ErrorText(tried.error, tried.errorText),
                   ToDoForStartError(tried.error));
    // Only a refused start has an error to keep; the other two outcomes leave it unset.
    finding.error = tried.error;
  }
  if (tried.started)
    finding.process = tried.pid;
  return finding;
}

// ---- The installation ----

constexpr wchar_t kInstalledCheck[] = L"Kestrow is installed";
constexpr wchar_t kAutostartCheck[] = L"Autostart starts the installed Kestrow";
constexpr wchar_t kInstalledSignatureCheck[] = L"The installed Kestrow.exe's signature";

// Gives the installation only if its Kestrow.exe is there on the local disk. The checks on
// Autostart and on the signature need that file's path, and skip on null; Installed looks at the
// state itself, to tell a missing file from no installation. The pointer leads into
// `installation`.
const InstallSeen* InstalledWithItsExe(const InstallationSeen& installation) {
  return installation.installed && installation.installed->exeState == ComponentState::Local
             ? &*installation.installed
             : nullptr;
}

// An error from Windows Installer is tested first, because no product found after a failed
// question does not mean that none is installed. Having none is a Note and not a Problem: a copy
// set up by hand works without the installer.
Finding Installed(const InstallationSeen& installation) {
  if (installation.error != 0)
    return Make("installed", kInstalledCheck, Status::Unchecked,
                L"Windows Installer cannot be asked: " + ErrorText(installation.error, {}),
                L"Run KestrowCheck again.");
  if (!installation.installed)
    return Make("installed", kInstalledCheck, Status::Note,
                L"Kestrow is not installed by its installer here: a copy set up by hand, such as "
                L"the zip's");
  const InstallSeen& installed = *installation.installed;
  // The product is registered but its file has gone, so a repair by the product's code can put it
  // back, with no need for the installer's file name.
  if (installed.exeState != ComponentState::Local)
    return Make(
        "installed", kInstalledCheck, Status::Problem,
        L"Kestrow " + installed.version + L" is installed (product " + installed.productCode +
            L"), but its Kestrow.exe is not there",
        L"Repair the installation: msiexec /fa " + installed.productCode + L" /qn /norestart.");
  return Make("installed", kInstalledCheck, Status::Ok,
              L"Kestrow " + installed.version + L", by its installer (product " +
                  installed.productCode + L"), at " + installed.installedExe);
}

// The program a Run value starts, as Windows reads its command line: a quoted path, or else the
// text up to the first space.
std::wstring ProgramOf(const std::wstring& command) {
  const auto start = command.find_first_not_of(L' ');
  if (start == std::wstring::npos)
    return {};
  // A quoted path may hold spaces and ends at the next quote: "C:\Program Files\K.exe" -q gives
  // C:\Program Files\K.exe, without the quotes. If the closing quote is missing, everything after
  // the first one is taken.
  if (command[start] == L'"') {
    const auto close = command.find(L'"', start + 1);
    return command.substr(start + 1,
                          close == std::wstring::npos ? std::wstring::npos : close - start - 1);
  }
  // For C:\A\K.exe -q the space is at 10, so ten characters are taken from 0. With no space, find
  // gives npos, and npos less `start` is still more than what is left, so substr stops at the end
  // of the text.
  return command.substr(start, command.find(L' ', start) - start);
}

// Compares the machine's Run value with the installed exe, so it has a meaning only where the
// installer put one there. No Run value is a Note, since Autostart is an optional feature.
Finding Autostart(const InstallationSeen& installation) {
  const InstallSeen* installed = InstalledWithItsExe(installation);
  if (installed == nullptr)
    return Make("autostart", kAutostartCheck, Status::Skipped,
                L"Kestrow is not installed by its installer");
  if (!installation.runValue)
    return Make("autostart", kAutostartCheck, Status::Note,
                L"Autostart is not installed: no Run value of the machine starts Kestrow at logon");
  // Only the program is compared, so arguments after it make no difference, and neither does case.
  // A value that leads to another copy of Kestrow fails here, even if that copy would run.
  if (EqualsIgnoringCase(ProgramOf(*installation.runValue), installed->installedExe))
    return Make("autostart", kAutostartCheck, Status::Ok,
                L"the machine's Run value starts " + *installation.runValue +
                    L" in every session that logs on");
  return Make("autostart", kAutostartCheck, Status::Problem,
              L"the machine's Run value is " + *installation.runValue +
                  L", which does not start the installed " + installed->installedExe,
              L"Put Autostart right: msiexec /fm " + installed->productCode +
                  L" /qn /norestart rewrites the installer's values.");
}

}  // namespace

// The pointers lead into `processes`, so the caller must keep that vector alive and unchanged
// while it uses them. Other sessions are left out: each may have a Kestrow of its own, which is no
// duplicate of this one.
std::vector<const ProcessSeen*> KestrowsIn(const std::vector<ProcessSeen>& processes,
                                           std::uint32_t session) {
  std::vector<const ProcessSeen*> kestrows;
  for (const auto& process : processes)
    if (process.session == session && EqualsIgnoringCase(process.exeName, kKestrowExeName))
      kestrows.push_back(&process);
  // Oldest first, and a start that could not be read counts as the latest: starts of 300,
  // unreadable and 100 come out as 100, 300, unreadable. The stable sort keeps equal ones in the
  // order of the listing, so the choice of the first does not vary for the same list.
  std::stable_sort(kestrows.begin(), kestrows.end(), [](const auto* a, const auto* b) {
    return a->created.value_or(UINT64_MAX) < b->created.value_or(UINT64_MAX);
  });
  return kestrows;
}

// Picks the one that has run longest, and null where there is none. The gathering side calls this
// on its first listing and asks that process's window, so a change of the rule changes which
// Kestrow the whole report is about.
const ProcessSeen* ExaminedKestrow(const std::vector<ProcessSeen>& processes,
                                   std::uint32_t session) {
  const auto kestrows = KestrowsIn(processes, session);
  return kestrows.empty() ? nullptr : kestrows.front();
}

// Compares text exactly: for a screen of 1920 x 1080 the fields must be "1920" and "1080", and a
// space or a leading zero makes them differ. The watch repeats until this is true and
// ScreenSizeMatches judges by it too, so both mean the same by a match.
bool FieldsShow(const std::vector<std::wstring>& fields, ScreenSize screen) {
  return fields.size() >= 2 && fields[0] == std::to_wstring(screen.width) &&
         fields[1] == std::to_wstring(screen.height);
}

// Gives fourteen findings whatever was seen: five on the running Kestrow, six on the program and
// three on the installation. Their order here is the order in which they are handed on to the
// reports.
std::vector<Finding> Judge(const Seen& seen) {
  const ProgramSeen& program = seen.program;
  // Made first though they are listed second, because ChildRuns takes them. The signature is
  // passed on only for a runnable program; for anything else SignatureOf gets nothing and skips,
  // as a signature on such a file would not matter.
  const std::vector<Finding> programFindings = {
      ProgramFolder(program),
      ProgramFile(program),
      ProgramImage(program),
      ExecutionLevelAsked(program),
      SignatureOf("program-signature", kProgramSignatureCheck, L"C:\\KDX\\KDX.exe",
                  RunnableImage(program) ? program.signature : std::nullopt,
                  L": nothing wrong with that, unless a policy asks for a signature",
                  L"there is no program to look at"),
      TryStart(seen),
  };
  std::vector<Finding> findings = {KestrowRuns(seen), OneKestrow(seen), KestrowAnswers(seen),
                                   ScreenSizeMatches(seen), ChildRuns(seen, programFindings)};
  // Added after ChildRuns because its advice sends the reader to "the checks below"; putting them
  // elsewhere would make that text wrong.
  findings.insert(findings.end(), programFindings.begin(), programFindings.end());
  const InstallationSeen& installation = seen.installation;
  findings.push_back(Installed(installation));
  findings.push_back(Autostart(installation));
  // Null where there is no installed exe. The empty path passed then is never shown, since the
  // signature is passed as nothing too and SignatureOf returns before it uses the path.
  const InstallSeen* installed = InstalledWithItsExe(installation);
  findings.push_back(SignatureOf("installed-signature", kInstalledSignatureCheck,
                                 installed ? installed->installedExe : std::wstring(),
                                 installed ? installation.signature : std::nullopt,
                                 L": an unsigned release, for which Windows names no publisher",
                                 L"Kestrow is not installed by its installer"));
  return findings;
}

// Matches each argument exactly, case included, and in any order; repeating one changes nothing.
// It refuses nothing itself: the caller looks at `help` first and at `unknown` after it.
Options ParseOptions(const std::vector<std::wstring>& arguments) {
  Options options;
  for (const auto& argument : arguments) {
    // Only the first argument not known is kept for the message, but the rest are still read, so
    // --help after a mistyped option still brings up the help.
    if (argument == L"--json")
      options.json = true;
    else if (argument == L"--try-start")
      options.tryStart = true;
    else if (argument == L"--help" || argument == L"-h" || argument == L"/?")
      options.help = true;
    else if (options.unknown.empty())
      options.unknown = argument;
  }
  return options;
}

}  // namespace check
