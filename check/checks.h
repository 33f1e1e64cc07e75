#pragma once

// KestrowCheck's checks: plain functions over what Windows returned (win32.h gathers it), each
// giving one finding, with what it found and, for a problem, what to do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image.h"

namespace check {

// The names the checks look for, as Kestrow and its installer have them.
inline constexpr wchar_t kKestrowExeName[] = L"Kestrow.exe";
inline constexpr wchar_t kWindowClass[] = L"THalvane";
inline constexpr wchar_t kWindowCaption[] = L"Halvane";
inline constexpr wchar_t kChildExeName[] = L"KDX.exe";
inline constexpr wchar_t kChildFolder[] = L"C:\\KDX";
inline constexpr wchar_t kChildPath[] = L"C:\\KDX\\KDX.exe";
// Kestrow compares the screen's size with the one it recorded this often.
inline constexpr double kPeriodSeconds = 10;

// Ok: as it should be. Note: worth knowing, nothing wrong. Problem: something to put right.
// Skipped: nothing to check (an earlier finding says why). Unchecked: it could not be checked.
enum class Status { Ok, Note, Problem, Skipped, Unchecked };

struct Finding {
  std::string id;      // "kestrow-runs", for a script
  std::wstring check;  // what is checked, as its line names it
  Status status = Status::Ok;
  std::wstring found;
  std::wstring toDo;                     // for a problem, or a check that could not be made
  std::optional<std::uint32_t> process;  // the process it is about
  std::optional<std::uint32_t> error;    // Windows' own error code, where one is the answer
};

// ---- What Windows returned ----

// A process of the list, with what could be read of it (another user's, mostly nothing).
struct ProcessSeen {
  std::uint32_t pid = 0, parentPid = 0;
  std::wstring exeName;
  std::optional<std::uint32_t> session;
  std::optional<std::wstring> image;     // its exe's full path
  std::optional<std::uint64_t> created;  // a FILETIME: 100 ns since 1601
};

enum class WindowAnswer {
  NotAsked,  // no Kestrow to ask
  Answered,
  NoWindow,  // Kestrow has no "Halvane" window
  Hung,      // it does not answer its messages
  Refused,   // Windows does not let this program's messages through to it (UIPI)
  Failed,
};
struct WindowSeen {
  WindowAnswer answer = WindowAnswer::NotAsked;
  std::uint32_t error = 0;                 // for Refused and Failed
  std::vector<std::wstring> fields;        // its edits' texts, in tab order
  std::vector<std::wstring> errorReports;  // the texts of the message boxes it shows
};

struct ScreenSize {
  int width = 0, height = 0;
};

// Kestrow's size fields against the primary screen, at first look and at the last, watched for up
// to one period where they differed: Kestrow takes a new size up at its next look.
struct SizeWatch {
  std::vector<std::wstring> firstFields, lastFields;
  ScreenSize firstScreen, lastScreen;
  double seconds = 0;  // how long the fields were watched after the first look
};

enum class PathKind { Missing, Folder, File, Unreadable };
struct PathSeen {
  PathKind kind = PathKind::Missing;
  std::uint32_t error = 0;  // why it is missing or unreadable
  std::uint64_t bytes = 0;  // a file's size
};

// What Authenticode says of a file (WinVerifyTrust), with the error it left, which tells an
// unsigned file from a damaged signature, and the signer's name where it verified.
struct SignatureSeen {
  std::int32_t result = 0;
  std::int32_t lastError = 0;
  std::wstring signer;
  std::wstring resultText;  // the system's text for the result
};

struct Elevation {
  bool elevated = false;  // this user's programs run elevated (TokenElevation)
  bool limited = false;   // an administrator's filtered token, which UAC can elevate
};

// The machine this Windows runs on, and whether it says it runs the image's machine
// (GetMachineTypeAttributes; nothing where Windows cannot say).
struct MachineSupport {
  std::uint16_t native = 0;
  std::optional<bool> runsImageMachine;
};

struct ProgramSeen {
  PathSeen folder, file;
  std::optional<std::string> head;  // the file's first bytes, where they could be read
  std::uint32_t readError = 0;
  std::optional<std::string> manifest;  // where the image carries one
  MachineSupport machines;
  Elevation elevation;
  std::optional<SignatureSeen> signature;
};

// A start as Kestrow starts the program, suspended, ended at once.
struct StartTried {
  bool started = false;
  std::uint32_t error = 0;
  std::wstring errorText;  // the system's text for it
  std::uint32_t pid = 0;
  bool ended = false;  // the started process is gone
};

enum class ComponentState { Local, Absent, Other };
struct InstallSeen {
  std::wstring productCode, version;
  ComponentState exeState = ComponentState::Local;
  std::wstring installedExe;  // the installed Kestrow.exe's path
};
struct InstallationSeen {
  std::optional<InstallSeen> installed;
  std::uint32_t error = 0;                 // where the installer could not be asked
  std::optional<std::wstring> runValue;    // the machine's Run value named Kestrow
  std::optional<SignatureSeen> signature;  // of the installed Kestrow.exe
};

struct Seen {
  std::uint32_t session = 0;
  std::uint64_t now = 0;  // a FILETIME
  std::vector<ProcessSeen> processes;
  std::uint32_t processListError = 0;            // where the processes could not be listed
  std::optional<std::uint32_t> examinedKestrow;  // the Kestrow whose window was asked
  WindowSeen window;
  std::optional<SizeWatch> sizes;
  ProgramSeen program;
  std::optional<StartTried> tryStart;  // with --try-start
  InstallationSeen installation;
};

// ---- The checks ----

// The Kestrows of this session, and the one the checks examine: the longest running, which is
// the one that logon started where a second was started by hand.
std::vector<const ProcessSeen*> KestrowsIn(const std::vector<ProcessSeen>& processes,
                                           std::uint32_t session);
const ProcessSeen* ExaminedKestrow(const std::vector<ProcessSeen>& processes,
                                   std::uint32_t session);

// Whether Kestrow's fields show that size.
bool FieldsShow(const std::vector<std::wstring>& fields, ScreenSize screen);

// Every finding, in the order they are printed.
std::vector<Finding> Judge(const Seen& seen);

// ---- The command line ----

struct Options {
  bool json = false;
  bool tryStart = false;
  bool help = false;
  std::wstring unknown;  // the first argument it does not take
};
Options ParseOptions(const std::vector<std::wstring>& arguments);

}  // namespace check
